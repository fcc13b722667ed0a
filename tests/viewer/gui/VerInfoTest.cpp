// The about box: Enter and Escape close it, and it is dragged by any of its parts.
#include "viewer/frames/VerInfo.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// A fresh dialog is made for each of the three keys, so one key closing it cannot hide a failure
// of the next key.
TEST(VerInfoTest, EnterAndEscapeClose)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        TVerInfo d;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("バージョン情報"));
        EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(d.VerText->text(), QStringLiteral("Version 1.60 Beta2"));
        EXPECT_EQ(d.OKButton->text(), QStringLiteral("&OK"));
        d.show();
        QTest::keyClick(&d, key);
        EXPECT_FALSE(d.isVisible()) << key;
    }
}

TEST(VerInfoTest, DraggedByTheBoxAndItsLabels)
{
    TVerInfo d;
    d.move(100, 100);
    d.show();
    // The box and two of its labels each serve as a drag handle. Events go straight to the handle,
    // so a label that kept the press to itself would leave the box where it was.
    for (QWidget* handle : {static_cast<QWidget*>(&d), static_cast<QWidget*>(d.VerText), static_cast<QWidget*>(d.Credits)}) {
        const QPoint start = d.pos();
        // Pressing at the handle's centre keeps the point inside it, whatever its size.
        const QPointF local(handle->width() / 2, handle->height() / 2);
        const QPointF global = handle->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        const QPointF to = global + QPointF(30, 20);
        QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFromGlobal(to), to, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
        // A drag of 30,20 from a box at Start must move it by exactly 30,20. The class name in the
        // message tells which handle failed.
        EXPECT_EQ(d.pos(), start + QPoint(30, 20)) << handle->metaObject()->className();
    }
}
