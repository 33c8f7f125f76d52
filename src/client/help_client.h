#pragma once
// Starts the help viewer that sits beside the client and keeps it to one
// window: asking again while it runs brings that window to the front.
// Problems with the viewer are reported through error().

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class help_client_t : public QObject
{
    Q_OBJECT

public:
    // `path` is the directory that holds the help viewer program.
    help_client_t(const QString& path, QObject* parent);
    ~help_client_t() override;

    void setArguments(const QStringList& arguments);
    QString program() const;
    bool isOpen() const;

public slots:
    void openAssistant();
    void closeAssistant();
    // Opens the viewer on `page` of the help, with an anchor if it has one
    // ("troubleshooting.html#access-denied"); a viewer that is open turns to it.
    void open_page(const QString& page);

signals:
    void error(const QString& message);

private slots:
    void handle_error(QProcess::ProcessError process_error);
    void handle_finished(int exit_code, QProcess::ExitStatus exit_status);
    void handle_output();

private:
    QString profile_path() const;
    bool send_request(const QByteArray& request);
    void start(const QStringList& more_arguments);

    QString _path;
    QStringList _arguments;
    QProcess* _process = nullptr;
    // The last line the viewer wrote: it says why a viewer failed.
    QString _last_output_line;
    QByteArray _partial_line;
    bool _closing = false;
};
