#include "client/remote_client.h"

#include "app/debug_log.h"
#include "app/remote_main_window.h"
#include "engine/remote_engine.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QStatusBar>
#include <QUiLoader>
#include <cstdio>

static const char CLASS_NAME[] = "remote_client_t";

remote_client_t::remote_client_t()
{
    _play_icon = new QIcon(":/images/images/media_play_green-16x16.png");
    _stop_icon = new QIcon(":/images/images/media_stop_red-16x16.png");

    _main_window = new remote_main_window_t;
    _main_window->_client = this;

    const QString form_path = UI_PATH + "remote_client.ui";
    QFile form_file(form_path);
    form_file.open(QFile::ReadOnly);
    QUiLoader loader;
    QWidget* central_widget = loader.load(&form_file, nullptr);
    form_file.close();
    if (!central_widget) {
        printf("%s::%s - Failed to find central_widget .ui file: %s\n", CLASS_NAME, CLASS_NAME, L8(form_path));
        return;
    }
    _main_window->setCentralWidget(central_widget);
    _main_window->setWindowIcon(QIcon(":/images/images/meridane_16.png"));
    _main_window->setWindowTitle("Halvex Remote Display Client");

    _status_bar = _main_window->statusBar();
    _status_label = new QLabel;
    _status_label->setIndent(3);
    _status_label->setText("No session running");
    _status_bar->addWidget(_status_label, 1);

    const QStringList user_entries =
        QProcess::systemEnvironment().filter(QStringLiteral("user="), Qt::CaseInsensitive);
    if (!user_entries.isEmpty()) {
        const QString& entry = user_entries.first();
        _default_user_name = entry.mid(entry.indexOf('=') + 1);
        debug_print("%s::%s default username: %s \n", CLASS_NAME, CLASS_NAME, L8(_default_user_name));
    }

    if (!connect(qApp, SIGNAL(lastWindowClosed()), this, SLOT(exit_app()))) {
        printf("%s::%s - Failed to connect exit_app to control. \n", CLASS_NAME, "setup_menus_and_actions");
        _main_window = nullptr;
        return;
    }
    _initialized = true;
}

remote_client_t::~remote_client_t()
{
    debug_print("remote_client_t Destructor running...\n");
    if (_main_window)
        _main_window->deleteLater();
    delete _remote_engine;
    delete _play_icon;
    delete _stop_icon;
}

bool remote_client_t::confirm_exit()
{
    if (!_no_gui && _remote_engine) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            _main_window, "Exiting...",
            "Warning: Exiting will shutdown all remote connections. \nDo you want to exit now?",
            QMessageBox::Yes | QMessageBox::No);
        return answer != QMessageBox::No;
    }
    return true;
}

void remote_client_t::execute(const QString& profile)
{
    debug_print("remote_client_t::execute executing...  \n");
    // Stored profiles arrive with the settings store; until then nothing can be run.
    printf("Profile \"%s\" could not be loaded.\n", L8(profile));
    fflush(stdout);
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

void remote_client_t::exit_app()
{
    deleteLater();
}
