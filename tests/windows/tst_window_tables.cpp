// Each window of the two programs as built: exactly the controls of its
// table, each where its row puts it, with its row's text, and every one
// whole inside the window or the group box that holds it. The table is the
// one place a control's rectangle is written; the end-to-end tests click
// where tools/dump_layout says, from the same table.
#include "backdrop_form.h"
#include "backdrop_layout.h"
#include "console_form.h"
#include "console_layout.h"
#include "main_form.h"
#include "main_layout.h"
#include "table_mismatch.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {

using MakeForm = std::function<std::unique_ptr<QWidget>()>;

}  // namespace

Q_DECLARE_METATYPE(MakeForm)
Q_DECLARE_METATYPE(ui::ControlTable)

class tst_WindowTables : public QObject {
    Q_OBJECT

private slots:
    void builtAsTheTableSays_data();
    void builtAsTheTableSays();
};

void tst_WindowTables::builtAsTheTableSays_data()
{
    QTest::addColumn<MakeForm>("make");
    QTest::addColumn<ui::ControlTable>("table");
    QTest::addColumn<bool>("footer");
    QTest::newRow("console") << MakeForm([] { return std::make_unique<console::ConsoleForm>(0, 0); })
                             << console::kConsoleLayout << true;
    QTest::newRow("buzzer") << MakeForm([] { return std::make_unique<buzzer::MainForm>(); }) << buzzer::kMainLayout << false;
    QTest::newRow("backdrop") << MakeForm([] { return std::make_unique<buzzer::BackdropForm>(); })
                              << buzzer::kBackdropLayout << false;
}

void tst_WindowTables::builtAsTheTableSays()
{
    QFETCH(MakeForm, make);
    QFETCH(ui::ControlTable, table);
    QFETCH(bool, footer);
    const std::unique_ptr<QWidget> form = make();

    // The console fills its footer 标签6 with its addresses as it opens.
    if (footer)
        QCOMPARE(table_check::tableMismatch(*form, table, {"标签6"}), QString());
    else
        QCOMPARE(table_check::tableMismatch(*form, table), QString());

    for (const ui::ControlRow& row : table) {
        auto* control = form->findChild<QWidget*>(ui::formName(row.name));
        QWidget* parent = control->parentWidget();
        const auto* box = qobject_cast<ui::GroupBox*>(parent);
        const QRect room = box ? box->frameRect() : parent->rect();
        QVERIFY2(room.contains(control->geometry()), qPrintable(control->objectName()));
    }
}

QTEST_MAIN(tst_WindowTables)
#include "tst_window_tables.moc"
