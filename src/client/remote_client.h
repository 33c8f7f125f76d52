#pragma once
// The controller of the user interface: builds the main window from its form,
// runs sessions through the engine and keeps the settings.

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

class QLabel;
class QStatusBar;
class remote_engine_t;
class remote_main_window_t;

class remote_client_t : public QObject
{
    Q_OBJECT

public:
    remote_client_t();
    ~remote_client_t() override;

    bool confirm_exit();
    void execute(const QString& profile);

    remote_main_window_t* _main_window = nullptr;
    QStatusBar* _status_bar = nullptr;
    QLabel* _status_label = nullptr;
    QIcon* _play_icon = nullptr;
    QIcon* _stop_icon = nullptr;
    bool _initialized = false;
    remote_engine_t* _remote_engine = nullptr;
    QString _default_user_name;
    bool _no_gui = false;
    QString _encoding_type;

public slots:
    void exit_app();
};
