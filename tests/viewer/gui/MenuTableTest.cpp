// Every menu, tool bar and pop-up menu of the main window, item by item (name, caption, keys, check),
// against the committed table in tests/data/viewer-menus.txt. A mismatch writes the window's table
// next to the test binary (viewer-menus.actual.txt) so the difference can be read with diff.
#include "viewer/form/MainForm.h"

#include "tests/viewer/gui/WindowTest.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace {

// Builds one table line: two spaces of indent per depth, "-" alone for a separator, "> " before an
// item that opens a submenu (named by that submenu's object name), "[widget] " for a widget
// action, then the key in portable text and "check" or "hidden" flags; e.g. a checkable item at
// depth 1 gives `  name "caption" key=Ctrl+O check`.
QString ItemLine(const QAction* a, int depth)
{
    const QString indent(depth * 2, QLatin1Char(' '));
    if (a->isSeparator())
        return indent + QStringLiteral("-");
    QString line = indent;
    if (a->menu())
        line += QStringLiteral("> ");
    if (qobject_cast<const QWidgetAction*>(a))
        line += QStringLiteral("[widget] ");
    line += (a->menu() ? a->menu()->objectName() : a->objectName()) + QStringLiteral(" \"") + a->text() + QLatin1Char('"');
    if (!a->shortcut().isEmpty())
        line += QStringLiteral(" key=") + a->shortcut().toString(QKeySequence::PortableText);
    if (a->isCheckable())
        line += QStringLiteral(" check");
    if (!a->isVisible())
        line += QStringLiteral(" hidden");
    return line;
}

// Depth first: each submenu's items follow their parent item directly, one level deeper.
void DumpMenu(const QMenu* menu, int depth, QStringList& out)
{
    for (const QAction* a : menu->actions()) {
        out << ItemLine(a, depth);
        if (a->menu())
            DumpMenu(a->menu(), depth + 1, out);
    }
}

// Sections come in a fixed order: menu bar, two tool bars, ten pop-ups, window keys. An absent
// widget adds "(missing)" under its heading.
QStringList WindowTable(TForm1& f)
{
    QStringList out;
    out << QStringLiteral("[menu bar]");
    for (const QAction* a : f.menuBar()->actions()) {
        out << ItemLine(a, 0);
        if (a->menu())
            DumpMenu(a->menu(), 1, out);
    }
    for (const char* name : {"ToolBar1", "PictTool"}) {
        out << QStringLiteral("[tool bar %1]").arg(QLatin1String(name));
        const auto* bar = f.findChild<QToolBar*>(QLatin1String(name));
        if (!bar) {
            out << QStringLiteral("(missing)");
            continue;
        }
        // Tool bar items are listed flat; a menu behind a tool bar item is not expanded.
        for (const QAction* a : bar->actions())
            out << ItemLine(a, 0);
    }
    for (const char* name : {"SelMenu", "StyleMenu", "AspectMenu", "RolatePopupMenu", "PopupMenu3", "StatPopup", "PopupMenu1",
                             "PopupMenu4", "ShellMenu", "DropMenu"}) {
        out << QStringLiteral("[pop-up %1]").arg(QLatin1String(name));
        const auto* menu = f.findChild<QMenu*>(QLatin1String(name));
        if (!menu)
            out << QStringLiteral("(missing)");
        else
            DumpMenu(menu, 0, out);
    }
    // The keys the window itself answers (they work while the menu bar is hidden).
    out << QStringLiteral("[window keys]");
    QStringList keys;
    for (const QAction* a : f.actions())
        keys << a->objectName() + QLatin1Char(' ') + a->shortcut().toString(QKeySequence::PortableText);
    // Sorting makes the section independent of the order the actions were added to the window.
    keys.sort();
    out << keys;
    return out;
}

class MenuTableTest : public viewer_test::WindowTest {};

TEST_F(MenuTableTest, EveryMenuToolBarAndPopupAsCommitted)
{
    TForm1 f({m_dir.path()});
    f.show(); // the menus made at the first showing
    // Read only after show(), so the menus made at the first showing are in the table.
    const QStringList actual = WindowTable(f);

    QFile expected(QStringLiteral(ORVI_TEST_DATA "/viewer-menus.txt"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly | QIODevice::Text));
    // SkipEmptyParts drops blank lines, so the file's trailing newline does not count as an extra
    // line.
    const QStringList want = QString::fromUtf8(expected.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (actual != want) {
        // Written to the current working directory, which the test run uses as the binary's
        // folder.
        QFile out(QDir::currentPath() + QStringLiteral("/viewer-menus.actual.txt"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Text))
            out.write(actual.join(QLatin1Char('\n')).toUtf8() + '\n');
        // Runs to the longer list's length: value() gives an empty string past the end, so an
        // extra or missing line shows as a difference against "". Only the first difference is
        // reported.
        for (int i = 0; i < std::max(actual.size(), want.size()); ++i)
            if (actual.value(i) != want.value(i)) {
                ADD_FAILURE() << "first difference at line " << i + 1 << ": window has \""
                              << actual.value(i).toStdString() << "\", table has \"" << want.value(i).toStdString()
                              << "\" (whole table in " << out.fileName().toStdString() << ")";
                break;
            }
    }
}

} // namespace
