#!/usr/bin/python3
# Writes import workbooks the way other programs write them, for the Excel import tests,
# which run it at test time with Debian's python3-xlwt (.xls) and python3-openpyxl (.xlsx);
# the file name's extension chooses the program.
#
#   make-import-workbooks.py texts <file> <licence>...
#       one sheet "许可证": the fourteen headings, then a row per licence number ("\0" and
#       "\xNN" standing for those characters, which openpyxl is given as Excel writes them:
#       "_x0000_"), enterprise "企业<n>".
#   make-import-workbooks.py date <file> <format code> <yyyy-mm-ddThh:mm:ss>
#       one sheet: the headings, then licence "D1" whose 许可期限至 (and 发证日期) is that
#       moment shown in that number format ("Thh:mm:ss": a time of day without a date).
#   make-import-workbooks.py sheets <file> <name>=<visible|hidden>=<note|licence>...
#       one sheet per argument in that order: "note" a single cell "填表说明：请按表头填写",
#       a licence number the headings and one row with that licence, enterprise "<name>企业".
import datetime
import sys

HEADINGS = ["企业名称", "许可证号", "法定代表人", "企业负责人", "经营范围", "发证机关", "发证日期",
            "许可期限至", "注册地址", "质量负责人", "仓库地址", "许可期限起", "是否注销", "注销日期"]
NUMBER = HEADINGS.index("许可证号")
NAME = HEADINGS.index("企业名称")


def licence_row(name, number):
    row = [""] * len(HEADINGS)
    row[NAME] = name
    row[NUMBER] = number
    row[HEADINGS.index("发证机关")] = "北京市药品监督管理局"
    row[HEADINGS.index("是否注销")] = "否"
    return row


class XlsBook:
    def __init__(self):
        import xlwt
        self.xlwt = xlwt
        self.book = xlwt.Workbook(encoding="utf-8")
        self.visible = []

    def sheet(self, name, visible=True):
        sheet = self.book.add_sheet(name, cell_overwrite_ok=True)
        sheet.visibility = 0 if visible else 1
        self.visible.append(visible)
        return sheet

    def put(self, sheet, row, column, value, number_format=None):
        if number_format:
            sheet.write(row, column, value, self.xlwt.easyxf(num_format_str=number_format))
        else:
            sheet.write(row, column, value)

    def save(self, path):
        # The sheet shown on opening is the first visible one, as a spreadsheet program keeps it.
        first = self.visible.index(True) if True in self.visible else 0
        self.book.active_sheet = first
        for index, sheet in enumerate(self.book._Workbook__worksheets):
            sheet.set_selected(index == first)
        self.book.save(path)


class XlsxBook:
    def __init__(self):
        import openpyxl
        self.book = openpyxl.Workbook()
        self.book.remove(self.book.active)

    def sheet(self, name, visible=True):
        sheet = self.book.create_sheet(name)
        sheet.sheet_state = "visible" if visible else "hidden"
        return sheet

    def put(self, sheet, row, column, value, number_format=None):
        if isinstance(value, str):  # control characters as Excel writes them: _xHHHH_
            value = "".join("_x%04X_" % ord(c) if ord(c) < 32 and c not in "\t\r\n" else c for c in value)
        cell = sheet.cell(row + 1, column + 1, value)
        if number_format:
            cell.number_format = number_format

    def save(self, path):
        states = [sheet.sheet_state for sheet in self.book.worksheets]
        if "visible" in states:
            self.book.active = states.index("visible")
        self.book.save(path)


def unescape(text):
    return text.encode("utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def main(kind, path, *rest):
    book = XlsxBook() if path.endswith(".xlsx") else XlsBook()
    if kind == "texts":
        sheet = book.sheet("许可证")
        rows = [HEADINGS] + [licence_row("企业%d" % n, unescape(number)) for n, number in enumerate(rest, start=1)]
        for r, row in enumerate(rows):
            for c, value in enumerate(row):
                book.put(sheet, r, c, value)
    elif kind == "date":
        number_format, moment = rest
        sheet = book.sheet("许可证")
        row = licence_row("日期企业", "D1")
        for c, value in enumerate(HEADINGS):
            book.put(sheet, 0, c, value)
        for c, value in enumerate(row):
            book.put(sheet, 1, c, value)
        # "Thh:mm:ss" alone is a time of day without a date.
        value = (datetime.time.fromisoformat(moment[1:]) if moment.startswith("T")
                 else datetime.datetime.fromisoformat(moment))
        for heading in ("许可期限至", "发证日期"):
            book.put(sheet, 1, HEADINGS.index(heading), value, number_format)
    elif kind == "sheets":
        for spec in rest:
            name, state, content = spec.split("=")
            sheet = book.sheet(name, state == "visible")
            if content == "note":
                book.put(sheet, 0, 0, "填表说明：请按表头填写")
                continue
            for r, row in enumerate([HEADINGS, licence_row(name + "企业", content)]):
                for c, value in enumerate(row):
                    book.put(sheet, r, c, value)
    else:
        raise SystemExit("unknown kind " + kind)
    book.save(path)


main(*sys.argv[1:])
