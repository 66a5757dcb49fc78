#!/usr/bin/env python3
"""Fills an empty register (data.db made by the build) with generated licence records for the
README's screenshots (tools/screenshots.sh): realistic shapes, made-up enterprises and people,
from one fixed seed so that the pictures change only when the program does.

    python3 tools/screenshot_records.py <data.db>
"""
import random
import sqlite3
import sys
import uuid

DISTRICTS = ["东城区", "西城区", "朝阳区", "海淀区", "丰台区", "石景山区", "通州区", "大兴区", "昌平区", "顺义区"]
STREETS = ["建国路", "中关村大街", "学院路", "复兴路", "广安门外大街", "望京街", "科创十三街", "天坛路", "西直门外大街"]
TRADE_NAMES = ["康泰", "华润", "同仁", "恒安", "瑞康", "安贞", "佳禾", "博众", "德信", "百瑞", "仁和", "九州",
               "国药", "天济", "普华", "益生", "卫康", "明德", "创新", "海泰"]
KINDS = ["医疗器械有限公司", "医疗设备有限公司", "医药有限责任公司", "科技发展有限公司", "医疗器械销售中心"]
SURNAMES = "王李张刘陈杨赵黄周吴徐孙胡朱高林何郭马罗"
GIVEN = "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超霞平刚桂英华"
SCOPES = [
    "第二类医疗器械：6815注射穿刺器械，6864医用卫生材料及敷料，6866医用高分子材料及制品",
    "第三类医疗器械：6821医用电子仪器设备，6822医用光学器具、仪器及内窥镜设备，6846植入材料和人工器官",
    "第二类、第三类医疗器械：6840临床检验分析仪器及诊断试剂，6854手术室、急救室、诊疗室设备及器具",
    "第三类医疗器械：6877介入器材，6815注射穿刺器械，6866医用高分子材料及制品",
]
MODES = ["批发", "零售", "批零兼营"]


def person(rng):
    return rng.choice(SURNAMES) + "".join(rng.choice(GIVEN) for _ in range(rng.choice([1, 2])))


def main(path):
    rng = random.Random(20140310)
    db = sqlite3.connect(path)
    names = set()
    rows = []
    for number in range(1, 61):
        while True:
            name = "北京" + rng.choice(TRADE_NAMES) + rng.choice(TRADE_NAMES) + rng.choice(KINDS)
            if name not in names:
                names.add(name)
                break
        district = rng.choice(DISTRICTS)
        address = "北京市%s%s%d号" % (district, rng.choice(STREETS), rng.randint(1, 300))
        stores = "$$".join("北京市%s%s%d号库房" % (rng.choice(DISTRICTS), rng.choice(STREETS), rng.randint(1, 300))
                           for _ in range(rng.randint(1, 3)))
        year = rng.randint(2021, 2025)
        month, day = rng.randint(1, 12), rng.randint(1, 28)
        start = "%04d-%02d-%02d" % (year, month, day)
        end = "%04d-%02d-%02d" % (year + 5, month, day)
        logout = 1 if rng.random() < 0.05 else 0
        rows.append((
            uuid.UUID(int=rng.getrandbits(128)).hex.upper(), name, address, person(rng), person(rng), person(rng),
            rng.choice(MODES), "京食药监械经营许%04d%04d号" % (year, number), "北京市食品药品监督管理局", start,
            stores, start, end, 1 if rng.random() < 0.7 else 0, rng.choice(SCOPES),
            "%s %02d:%02d:%02d" % (start, rng.randint(8, 17), rng.randint(0, 59), rng.randint(0, 59)),
            logout, "%04d-06-30" % (year + 2) if logout else None))
    db.executemany(
        "INSERT INTO S_license (ID, CORP_NAME, REG_ADDRESS, CORPORATION, PRINCIPAL, QUALITY_PRINCIPAL, WORKING_MODE,"
        " LICENSE_NUM, MONITOR_ORG_NAME, LICENSE_DATE, STOREHOUSE_ADDRESS, LICENSE_START_DATE, LICENSE_END_DATE,"
        " STATUS, WORKING_SCOPE, LAST_UPDATE_TIME, IS_LOGOUT, LOGOUT_DATE)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    # The office's settings, so that the options dialog does not open; the server address is
    # this machine's, so that nothing is ever sent anywhere else.
    db.executemany("INSERT OR REPLACE INTO S_config (CNAME, CVALUE) VALUES (?, ?)", [
        ("ZONE_CODE", "11010100"), ("MONITOR_ORG_NAME", "北京市食品药品监督管理局"),
        ("Ip", "http://127.0.0.1:9/data/uploadServlet?action=upload")])
    db.commit()
    db.close()


if __name__ == "__main__":
    main(sys.argv[1])
