#!/usr/bin/python3
# Writes the workbooks with every built-in date, time and date-time format, a zero-padded
# licence number and digit formats: builtin-formats.xls (xlwt), builtin-formats.xlsx
# (openpyxl, which writes its strings inline), builtin-formats-shared.xlsx (the same
# package with a shared string table, through zipfile) and openpyxl-1904.xlsx (1904 date
# system, a formula, a boolean and an error value).
# Run with Debian's python3-xlwt and python3-openpyxl:  /usr/bin/python3 make-format-fixtures.py
import datetime
import re
import zipfile
from xml.sax.saxutils import escape

import openpyxl
import openpyxl.styles.numbers as numbers
import xlwt

HEADINGS = ["企业名称", "许可证号", "法定代表人", "企业负责人", "经营范围", "发证机关", "发证日期",
            "许可期限至", "注册地址", "质量负责人", "仓库地址", "许可期限起", "是否注销", "注销日期",
            "格式编号", "两位小数", "千位分隔"]
# The built-in ids that show a date, a time or both (the East Asian ones carry no code in
# the file: a spreadsheet program knows them by id).
BUILTIN_IDS = list(range(14, 23)) + list(range(27, 37)) + [45, 46, 47] + list(range(50, 59))
SERIAL = 42434.604166666664  # 2016-03-05 14:30:00
MOMENT = datetime.datetime(2016, 3, 5, 14, 30)


def rows():
    for i, fid in enumerate(BUILTIN_IDS):
        yield fid, ["格式%d公司" % fid, 101 + i, "张三", "李四", "批发", "南京市局", SERIAL,
                    "2021-03-04", "南京市", "王五", "甲仓$$乙仓", "2016-03-05", "否", "", fid,
                    12.5, 1234]


def write_xls(path):
    book = xlwt.Workbook(encoding="utf-8")
    styles = book._Workbook__styles
    # xlwt knows the built-in formats of the English Excel only: the others are entered
    # under their ids, which it then writes without a FORMAT record, as Excel does.
    for fid in BUILTIN_IDS:
        styles._num_formats.setdefault("builtin-%d" % fid, fid)
    by_id = {}
    for fid in BUILTIN_IDS:
        fmt = [k for k, v in styles._num_formats.items() if v == fid][0]
        by_id[fid] = xlwt.easyxf(num_format_str=fmt)
    padded = xlwt.easyxf(num_format_str="00000000")
    two = xlwt.easyxf(num_format_str="0.00")
    thousands = xlwt.easyxf(num_format_str="#,##0")
    sheet = book.add_sheet("格式")
    for c, h in enumerate(HEADINGS):
        sheet.write(0, c, h)
    for r, (fid, values) in enumerate(rows(), start=1):
        for c, v in enumerate(values):
            style = {1: padded, 6: by_id[fid], 15: two, 16: thousands}.get(c)
            if style is None:
                sheet.write(r, c, v)
            else:
                sheet.write(r, c, v, style)
    book.save(path)


def write_xlsx(path, epoch1904=False):
    for fid in BUILTIN_IDS:  # ids openpyxl does not know are taken as built-in too
        if fid not in numbers.BUILTIN_FORMATS:
            numbers.BUILTIN_FORMATS[fid] = "builtin-%d" % fid
            numbers.BUILTIN_FORMATS_REVERSE["builtin-%d" % fid] = fid
    book = openpyxl.Workbook()
    if epoch1904:
        book.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    sheet = book.active
    sheet.title = "格式"
    sheet.append(HEADINGS)
    for r, (fid, values) in enumerate(rows(), start=2):
        if epoch1904:
            values[6] = MOMENT
        sheet.append(values)
        sheet.cell(r, 2).number_format = "00000000"
        sheet.cell(r, 7).number_format = numbers.BUILTIN_FORMATS[fid]
        sheet.cell(r, 16).number_format = "0.00"
        sheet.cell(r, 17).number_format = "#,##0"
    if epoch1904:
        sheet["R1"] = "公式"
        sheet["R2"] = "=1+2"  # openpyxl keeps no result: the cell reads empty
        sheet["S1"] = "布尔"
        sheet["S2"] = True
        sheet["T1"] = "错误"
        sheet["T2"] = "#N/A"
        sheet["T2"].data_type = "e"
    book.save(path)


def with_shared_strings(source, target):
    """The package with its inline strings moved into a shared string table."""
    with zipfile.ZipFile(source) as package:
        parts = {name: package.read(name) for name in package.namelist()}
    sheet = parts["xl/worksheets/sheet1.xml"].decode("utf-8")
    strings = []

    def shared(match):
        strings.append(match.group(2))
        return '<c%s t="s"><v>%d</v></c>' % (match.group(1), len(strings) - 1)

    sheet = re.sub(r'<c([^>]*?) t="inlineStr"><is><t>(.*?)</t></is></c>', shared, sheet)
    parts["xl/worksheets/sheet1.xml"] = sheet.encode("utf-8")
    parts["xl/sharedStrings.xml"] = (
        '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
        % (len(strings), len(strings), "".join("<si><t>%s</t></si>" % t for t in strings))).encode("utf-8")
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        b"</Relationships>",
        b'<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        b'sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        b"</Types>",
        b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        b'spreadsheetml.sharedStrings+xml"/></Types>')
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in parts.items():
            package.writestr(name, data)


write_xls("builtin-formats.xls")
write_xlsx("builtin-formats.xlsx")
with_shared_strings("builtin-formats.xlsx", "builtin-formats-shared.xlsx")
write_xlsx("openpyxl-1904.xlsx", epoch1904=True)
