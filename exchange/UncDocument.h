#pragma once

#include "core/Errors.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

struct _xmlNode;
struct _xmlTextReader;

// The document of a Unc package, as the national system exports it: a DATA element with
// one CorpDetail per enterprise. Read-only views over the parsed elements; children are
// found by name (the first child element of that name, case-sensitive). A missing child
// reads as an element whose texts are all empty; reading the text of an element that
// holds child elements or more than one node raises UncDocumentError.

class UncDocumentError : public MervantaError {
public:
    using MervantaError::MervantaError;
};

class UncElement {
public:
    UncElement() = default;
    explicit UncElement(_xmlNode *node) : m_node(node) {}

    bool exists() const { return m_node != nullptr; }
    // Empty for a missing or empty element, the content of its one text or CDATA node;
    // raises for anything else.
    QString text() const;

protected:
    UncElement child(const char *name) const;
    QString childText(const char *name) const { return child(name).text(); }
    int itemCount(const char *itemName) const;
    UncElement itemAt(const char *itemName, int index) const;

private:
    _xmlNode *m_node = nullptr;
};

// The element names of each kind, in the order the exporting system declares them.
// clang-format off
#define MERVANTA_UNC_CORP_INFO_TEXTS(X)                                                              \
    X(id) X(corp_belongto) X(corp_name) X(reg_address) X(postalcode) X(charter_member)                \
    X(linkman_name) X(corp_fax) X(linkman_phone) X(corp_type) X(reg_bankroll) X(corporation_id)       \
    X(corp_principal_id) X(quality_principal_id) X(quality_organ_principal_id) X(corporation_name)    \
    X(corp_principal_name) X(quality_principal_name) X(quality_organ_principal_name)                  \
    X(corporation_idcard) X(corp_principal_idcard) X(qual_principal_idcard)                           \
    X(qual_organ_principal_idcard) X(working_scope) X(working_mode) X(lastyear_sale) X(launch_date)   \
    X(corp_basal_circs) X(corp_work_force) X(control_human_num) X(certified_apot_num)                 \
    X(director_apot_num) X(subdirec_apot_num) X(charge_apot_num) X(apothecary_num)                    \
    X(practitioner_num) X(bachelor_num) X(storehouse_area) X(storehouse_cold_area)                    \
    X(storehouse_normal_area) X(storehouse_shady_area) X(storehouse_special_area) X(drink_eara)       \
    X(sendoff_eara) X(conserve_area) X(working_room_eara) X(assistant_room_eara) X(office_room_eara)  \
    X(room_remark) X(card_id) X(card_serial_id) X(card_date) X(card_avail_date) X(hickey_tot_eare)    \
    X(hickey_working_eare) X(hickey_storehouse_eare) X(hickey_office_eare) X(zonecode) X(is_city)     \
    X(transform_status) X(corp_id) X(if_head) X(head_name) X(apply_type) X(apply_time) X(status)      \
    X(working_room) X(storage_condition)

#define MERVANTA_UNC_CORP_ADD_TEXTS(X)                                                               \
    X(id) X(monitor_org_id) X(location_org_id) X(drug_license_num) X(drug_flow_num) X(drug_date)      \
    X(inst_license_num) X(inst_flow_num) X(inst_date) X(gsp_license_num) X(gsp_flow_num) X(gsp_date)  \
    X(status) X(record_num) X(record_date) X(record_flow_num) X(drug_begin_date) X(drug_end_date)     \
    X(inst_begin_date) X(inst_end_date) X(gsp_begin_date) X(gsp_end_date) X(transform_status)         \
    X(approve_log)

#define MERVANTA_UNC_CHANGE_INFO_TEXTS(X)                                                            \
    X(OID) X(tid) X(corp_id) X(old_corp_name) X(old_reg_address) X(old_corp_belongto)                 \
    X(old_working_scope) X(old_working_mode) X(old_card_id) X(old_corp_type)                          \
    X(old_hickey_working_eare) X(old_hickey_storehouse_eare) X(old_hickey_office_eare)                \
    X(old_hickey_tot_eare) X(old_corporation_id) X(old_corp_principal_id) X(old_quality_principal_id) \
    X(old_corporation_name) X(old_corp_principal_name) X(old_quality_principal_name)                  \
    X(old_corporation_idcard) X(old_corp_principal_idcard) X(old_qual_principal_idcard)               \
    X(new_corp_name) X(new_reg_address) X(new_corp_belongto) X(new_working_scope)                     \
    X(new_working_mode) X(new_card_id) X(new_corp_type) X(new_hickey_working_eare)                    \
    X(new_hickey_storehouse_eare) X(new_hickey_office_eare) X(new_hickey_tot_eare)                    \
    X(new_corporation_id) X(new_corp_principal_id) X(new_quality_principal_id)                        \
    X(new_corporation_name) X(new_corp_principal_name) X(new_quality_principal_name)                  \
    X(new_corporation_idcard) X(new_corp_principal_idcard) X(new_qual_principal_idcard)               \
    X(identifier) X(change_date) X(transform_status) X(apply_id) X(trins_id)

#define MERVANTA_UNC_STOREHOUSE_INFO_TEXTS(X) X(corp_id) X(address)

#define MERVANTA_UNC_WORKER_INFO_TEXTS(X)                                                            \
    X(OID) X(tid) X(corp_id) X(worker_name) X(worker_year) X(worker_degree)                           \
    X(worker_technical_title) X(worker_idcard) X(worker_station) X(worker_dept) X(worker_specialty)   \
    X(worker_if_apothecary) X(worker_apothecary_cardid) X(worker_cardid_date) X(worker_remark)        \
    X(transform_status) X(apply_id) X(worker_if_practitioner) X(zone_code) X(flag) X(corp)

#define MERVANTA_UNC_TEXT_GETTER(name) \
    QString name() const { return childText(#name); }
// clang-format on

class TXMLForImportC_c_corp_infoType : public UncElement {
public:
    using UncElement::UncElement;
    TXMLForImportC_c_corp_infoType(const UncElement &element) : UncElement(element) {}
    MERVANTA_UNC_CORP_INFO_TEXTS(MERVANTA_UNC_TEXT_GETTER)
};

class TXMLForImportS_c_corp_addType : public UncElement {
public:
    using UncElement::UncElement;
    TXMLForImportS_c_corp_addType(const UncElement &element) : UncElement(element) {}
    MERVANTA_UNC_CORP_ADD_TEXTS(MERVANTA_UNC_TEXT_GETTER)
};

class TXMLForImportC_c_change_infoType : public UncElement {
public:
    using UncElement::UncElement;
    TXMLForImportC_c_change_infoType(const UncElement &element) : UncElement(element) {}
    MERVANTA_UNC_CHANGE_INFO_TEXTS(MERVANTA_UNC_TEXT_GETTER)
};

class TXMLForImportC_c_change_info_listType : public UncElement {
public:
    using UncElement::UncElement;
    TXMLForImportC_c_change_info_listType(const UncElement &element) : UncElement(element) {}
    TXMLForImportC_c_change_infoType C_c_change_info() const { return child("C_c_change_info"); }
};

class TXMLForImportC_c_storehouse_infoType : public UncElement {
public:
    using UncElement::UncElement;
    TXMLForImportC_c_storehouse_infoType(const UncElement &element) : UncElement(element) {}
    MERVANTA_UNC_STOREHOUSE_INFO_TEXTS(MERVANTA_UNC_TEXT_GETTER)
};

class TXMLForImportC_c_storehouse_info_listType : public UncElement {
public:
    using UncElement::UncElement;
    TXMLForImportC_c_storehouse_info_listType(const UncElement &element) : UncElement(element) {}
    int count() const { return itemCount("C_c_storehouse_info"); }
    TXMLForImportC_c_storehouse_infoType item(int index) const { return itemAt("C_c_storehouse_info", index); }
};

class TXMLForImportC_c_worker_infoType : public UncElement {
public:
    using UncElement::UncElement;
    TXMLForImportC_c_worker_infoType(const UncElement &element) : UncElement(element) {}
    MERVANTA_UNC_WORKER_INFO_TEXTS(MERVANTA_UNC_TEXT_GETTER)
};

class TXMLForImportC_c_worker_info_listType : public UncElement {
public:
    using UncElement::UncElement;
    TXMLForImportC_c_worker_info_listType(const UncElement &element) : UncElement(element) {}
    int count() const { return itemCount("C_c_worker_info"); }
    TXMLForImportC_c_worker_infoType item(int index) const { return itemAt("C_c_worker_info", index); }
};

class TXMLForImportCorpDetailType : public UncElement {
public:
    using UncElement::UncElement;
    TXMLForImportC_c_corp_infoType C_c_corp_info() const { return child("C_c_corp_info"); }
    TXMLForImportS_c_corp_addType S_c_corp_add() const { return child("S_c_corp_add"); }
    TXMLForImportC_c_change_info_listType C_c_change_info_list() const { return child("C_c_change_info_list"); }
    QString C_c_belong_info_list() const { return childText("C_c_belong_info_list"); }
    QString C_c_equipment_info_list() const { return childText("C_c_equipment_info_list"); }
    QString C_c_product_info_list() const { return childText("C_c_product_info_list"); }
    QString C_c_rule_info_list() const { return childText("C_c_rule_info_list"); }
    TXMLForImportC_c_storehouse_info_listType C_c_storehouse_info_list() const
    {
        return child("C_c_storehouse_info_list");
    }
    QString C_c_storehouse_change_list() const { return childText("C_c_storehouse_change_list"); }
    TXMLForImportC_c_worker_info_listType C_c_worker_info_list() const { return child("C_c_worker_info_list"); }
};

// Reads a Unc document one CorpDetail at a time, so a document larger than memory can be
// imported. Opening reads the whole document once: it must be well-formed, in an encoding
// its declaration names (UTF-8 without one; the GB2312 labels read as GBK), with the
// document element DATA; the count of CorpDetail items comes from that pass. No external
// entity, DTD or network resource is ever loaded.
class UncDocumentReader {
public:
    explicit UncDocumentReader(const QString &path); // raises UncDocumentError
    ~UncDocumentReader();
    UncDocumentReader(const UncDocumentReader &) = delete;
    UncDocumentReader &operator=(const UncDocumentReader &) = delete;

    // The number of CorpDetail items of DATA.
    int count() const { return m_count; }
    // Moves to the next CorpDetail in document order; false after the last one. The view
    // of the previous item is invalid from then on.
    bool next();
    TXMLForImportCorpDetailType current() const { return m_current; }

private:
    struct Pass;
    std::unique_ptr<Pass> m_pass;
    int m_count = 0;
    TXMLForImportCorpDetailType m_current;
};

// Opens a Unc document for reading; raises UncDocumentError for a missing file, malformed
// XML, an unknown encoding or a document element other than DATA.
std::unique_ptr<UncDocumentReader> LoadImportData(const QString &path);

// The texts the import reads.
#define MERVANTA_UNC_IMPORTED_CORP_INFO_TEXTS(X)                                                                       \
    X(corp_name) X(reg_address) X(corporation_name) X(corp_principal_name) X(quality_principal_name) X(working_scope)
#define MERVANTA_UNC_IMPORTED_CORP_ADD_TEXTS(X)                                                                        \
    X(monitor_org_id) X(inst_license_num) X(inst_date) X(inst_begin_date) X(inst_end_date) X(status)

// What the import reads of one CorpDetail, found by the rules of the element views: the
// texts of its first C_c_corp_info and first S_c_corp_add, and the address of every
// C_c_storehouse_info in its first C_c_storehouse_info_list. Reading a text whose element
// holds child elements or more than one node raises UncDocumentError, as
// UncElement::text() does; a missing one reads as empty text.
class UncImportItem {
public:
#define MERVANTA_UNC_FIELD_ENUM(name) name,
    enum class Field {
        MERVANTA_UNC_IMPORTED_CORP_INFO_TEXTS(MERVANTA_UNC_FIELD_ENUM)
            MERVANTA_UNC_IMPORTED_CORP_ADD_TEXTS(MERVANTA_UNC_FIELD_ENUM) Count
    };
#undef MERVANTA_UNC_FIELD_ENUM
    static constexpr int FieldCount = int(Field::Count);

    // One text as the document holds it: the content, or the name of an element that is no
    // text element.
    struct Text {
        QString value;
        QString notTextElement;
        bool operator==(const Text &) const = default;
    };

#define MERVANTA_UNC_IMPORTED_GETTER(name)                                                                             \
    QString name() const                                                                                               \
    {                                                                                                                  \
        return read(m_fields[int(Field::name)]);                                                                       \
    }
    MERVANTA_UNC_IMPORTED_CORP_INFO_TEXTS(MERVANTA_UNC_IMPORTED_GETTER)
    MERVANTA_UNC_IMPORTED_CORP_ADD_TEXTS(MERVANTA_UNC_IMPORTED_GETTER)
#undef MERVANTA_UNC_IMPORTED_GETTER
    // The text of the element a field reads, and the element's name.
    QString text(Field field) const
    {
        return read(m_fields[int(field)]);
    }
    static const char *fieldName(Field field);
    int storehouseCount() const
    {
        return int(m_addresses.size());
    }
    QString storehouseAddress(int index) const
    {
        return read(m_addresses.at(index));
    }

    // The texts as held, for the readers that fill an item and for comparing items.
    const Text &field(Field field) const
    {
        return m_fields[int(field)];
    }
    Text &field(Field field)
    {
        return m_fields[int(field)];
    }
    const QList<Text> &addresses() const
    {
        return m_addresses;
    }
    QList<Text> &addresses()
    {
        return m_addresses;
    }
    bool operator==(const UncImportItem &) const = default;

private:
    static QString read(const Text &text);

    Text m_fields[FieldCount];
    QList<Text> m_addresses;
};

// The same texts read through the element views.
UncImportItem ImportedTexts(const TXMLForImportCorpDetailType &item);

// Reads a Unc document for the import in one pass over it: the pass proves the document
// well-formed, checks its document element and counts the CorpDetail items as
// UncDocumentReader does, and keeps what the import reads of each item in a spool file
// beside the document, removed with the reader. The items are then handed out in document
// order. An item that `skipped` turns away keeps nothing but its place: the spool counts
// such items, and each is handed out with all its texts empty.
class UncImportReader {
public:
    // Raises UncDocumentError as UncDocumentReader does; MervantaError when the spool file
    // cannot be written.
    explicit UncImportReader(const QString &path, std::function<bool(const UncImportItem &)> skipped = {});
    ~UncImportReader();
    UncImportReader(const UncImportReader &) = delete;
    UncImportReader &operator=(const UncImportReader &) = delete;

    // The number of CorpDetail items of DATA.
    int count() const { return m_count; }
    // Moves to the next item; false after the last one.
    bool next();
    const UncImportItem &current() const { return m_current; }

private:
    struct Spool;
    std::unique_ptr<Spool> m_spool;
    int m_count = 0;
    int m_read = 0;
    UncImportItem m_current;
};
