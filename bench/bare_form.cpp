// The floor of the window's start: a program that shows the client's main form
// in a main window, and nothing else (no settings, no profiles, no menus).
//
//   bench_bare_form FORM.ui

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QUiLoader>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    QMainWindow window;
    QWidget* form = QUiLoader().load(&file, &window);
    if (!form)
        return 2;
    window.resize(form->size());
    window.setCentralWidget(form);
    window.show();
    return application.exec();
}
