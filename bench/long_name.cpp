// What drawing one long name costs: the notice box and the roster of the
// component layer, given names from 16 KiB to 1 MiB without a break, against
// bare Qt widgets drawing the same name whole, in one run. The bare widgets
// stop at 64 KiB: their cost grows with the square of the length, and 1 MiB
// took over a minute.
//
//   build/bench/long_name          (offscreen by default)
#include "bench_support.h"
#include "edit_box.h"
#include "gbk.h"
#include "report_list.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    offscreenUnlessChosen();
    QApplication app(argc, argv);

    std::printf("%10s %14s %14s %14s %14s\n", "name", "notice box", "bare text", "roster",
                "bare tree");
    for (int kib : {16, 32, 64, 1024}) {
        const std::string name(size_t(kib) * 1024, 'N');
        const bool bareToo = kib <= 64;

        QWidget host;
        host.resize(400, 300);
        ui::EditBox box(ui::EditBox::Lines::Multi, "编辑框3", &host);
        box.setGeometry(0, 0, 200, 150);
        ui::ReportList list("超级列表框1", &host);
        list.setGeometry(200, 0, 200, 150);
        list.addColumn("选手名称", 150);
        list.addRow("");
        QPlainTextEdit bareText(&host);
        bareText.setGeometry(0, 150, 200, 150);
        QTreeWidget bareTree(&host);
        bareTree.setGeometry(200, 150, 200, 150);
        bareTree.setColumnCount(1);
        bareTree.setColumnWidth(0, 150);
        auto* bareItem = new QTreeWidgetItem(&bareTree);
        host.show();
        QApplication::processEvents();

        const double inBox = millisecondsOf([&] {
            box.setText(name);
            box.grab();
        });
        const double inList = millisecondsOf([&] {
            list.setCellText(0, 0, name);
            list.grab();
        });
        double bareT = -1, bareL = -1;
        if (bareToo) {
            const QString whole = gbk::toQString(name);
            bareT = millisecondsOf([&] {
                bareText.setPlainText(whole);
                bareText.grab();
            });
            bareL = millisecondsOf([&] {
                bareItem->setText(0, whole);
                bareTree.grab();
            });
        }
        std::printf("%7d KiB %11.1f ms", kib, inBox);
        if (bareToo)
            std::printf(" %11.1f ms %11.1f ms %11.1f ms\n", bareT, inList, bareL);
        else
            std::printf(" %14s %11.1f ms %14s\n", "-", inList, "-");
    }
    return 0;
}
