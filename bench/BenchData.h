#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// Generated values of realistic shape for the benchmarks, from one fixed seed so that
// every run measures the same data.

QRandomGenerator &BenchRandom();
// Common characters of enterprise names, addresses and business scopes.
QString ChineseText(int length);
QString DigitText(int digits);
// A yyyy-mm-dd date in the given year.
QString DateText(int year);
QString Pick(const QStringList &list);
