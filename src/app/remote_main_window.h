#pragma once

#include <QMainWindow>

class remote_client_t;

// The client's main window: its content comes from the form file; the only
// behaviour of its own is asking before it closes over a running session.
class remote_main_window_t : public QMainWindow
{
public:
    remote_main_window_t();
    ~remote_main_window_t() override;

    remote_client_t* _client = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
};
