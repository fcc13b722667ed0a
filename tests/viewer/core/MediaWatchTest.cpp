// The removable-media watch over volumes that the test inserts and removes.
#include "viewer/core/MediaWatch.h"

#include <gtest/gtest.h>

TEST(MediaWatch, ReportsEachInsertionOnce)
{
    QStringList mounted{QStringLiteral("/media/u/CARD0")};
    TMediaWatch watch([&] {
        QList<TVolume> v;
        for (const QString& root : mounted)
            v << TVolume{root, QString(), QString(), true};
        return v;
    });
    EXPECT_TRUE(watch.Poll(false).isEmpty()) << "the silent first poll";
    EXPECT_TRUE(watch.Poll(true).isEmpty()) << "a medium present at the start is never reported";
    mounted << QStringLiteral("/media/u/CARD2") << QStringLiteral("/media/u/CARD1");
    EXPECT_EQ(watch.Poll(true), (QStringList{QStringLiteral("/media/u/CARD1"), QStringLiteral("/media/u/CARD2")}));
    EXPECT_TRUE(watch.Poll(true).isEmpty()) << "left in place: not again";
    mounted.removeAll(QStringLiteral("/media/u/CARD1"));
    EXPECT_TRUE(watch.Poll(true).isEmpty()) << "a removal reports nothing";
    mounted << QStringLiteral("/media/u/CARD1");
    EXPECT_EQ(watch.Poll(true), QStringList{QStringLiteral("/media/u/CARD1")}) << "put back: reported again";
    // A poll without reacting (the watch switched on again) takes in what is there.
    mounted << QStringLiteral("/media/u/CARD3");
    EXPECT_TRUE(watch.Poll(false).isEmpty());
    EXPECT_TRUE(watch.Poll(true).isEmpty());
}
