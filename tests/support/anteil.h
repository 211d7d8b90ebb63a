// A share of a long table of rows: BXUSB_TEST_SHARD=k/n takes every n-th
// row from the k-th on, so that CTest can run the shares side by side.
// Without it, every row runs.
#pragma once

#include <QByteArray>
#include <QTest>
#include <QtGlobal>

class Anteil {
public:
    Anteil()
    {
        const QByteArray teil = qgetenv("BXUSB_TEST_SHARD");
        const int strich = teil.indexOf('/');
        if (strich < 0)
            return;
        m_k = teil.left(strich).toInt();
        m_n = qMax(1, teil.mid(strich + 1).toInt());
    }

    // The next row, if it is this share's.
    QTestData *zeile(const char *name)
    {
        if (m_index++ % m_n != m_k)
            return nullptr;
        return &QTest::newRow(name);
    }

private:
    int m_k = 0, m_n = 1, m_index = 0;
};
