/*
 * Makes random Chinese text, digit strings, dates and list picks for benchmark records. Every draw
 * comes from the one generator in BenchRandom(), so an added or moved draw changes all the values
 * after it.
 */
#include "BenchData.h"

QRandomGenerator &BenchRandom()
{
    static QRandomGenerator generator(20070330);
    return generator;
}

QString ChineseText(int length)
{
    static const QString pool =
        QStringLiteral("医疗器械有限公司经营部商贸科技发展生物药业集团股份实业贸易中心销售服务华康泰安仁和德信达"
                       "一二类三类注射穿刺器械手术室设备及器具医用电子仪器光学内窥镜超声射线高频物理治疗体外循环"
                       "血液净化临床检验分析软件植入材料人工器官高分子敷料缝合卫生材料口腔科病房护理消毒灭菌"
                       "北京上海广州杭州成都武汉朝阳海淀西城浦东天河武侯区路号街道大厦楼层室仓库");
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(pool.at(int(BenchRandom().bounded(quint32(pool.size())))));
    return text;
}

QString DigitText(int digits)
{
    QString text;
    text.reserve(digits);
    for (int i = 0; i < digits; ++i)
        text.append(QChar(u'0' + int(BenchRandom().bounded(10))));
    return text;
}

QString DateText(int year)
{
    // The upper ends are left out: months run 1 to 12 and days 1 to 28, so the date exists even in
    // February.
    return QStringLiteral("%1-%2-%3")
        .arg(year)
        .arg(int(BenchRandom().bounded(1, 13)), 2, 10, QLatin1Char('0'))
        .arg(int(BenchRandom().bounded(1, 29)), 2, 10, QLatin1Char('0'));
}

QString Pick(const QStringList &list)
{
    // The list must not be empty, as there is then no valid index.
    return list.at(int(BenchRandom().bounded(quint32(list.size()))));
}
