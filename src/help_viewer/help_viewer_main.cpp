// The help viewer: shows the pages of a help profile (".adp") with their
// contents tree. One viewer per profile and user: a second start hands the
// request to the window already open and ends.
//
//   rdc_help_viewer -profile FILE.adp [-page PAGE[#ANCHOR]]

#include "help_instance.h"
#include "help_profile.h"
#include "help_window.h"

#include <QApplication>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdio>
#include <cstring>

static int usage()
{
    fprintf(stderr, "Usage: rdc_help_viewer -profile FILE.adp [-page PAGE]\n");
    return 2;
}

// Hands the request (a page to show, or none) to a viewer already showing this
// profile; true when one took it.
static bool pass_to_running_viewer(const QString& server_name, const QString& page)
{
    QLocalSocket socket;
    socket.connectToServer(server_name);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(page.isEmpty() ? QByteArray(help_viewer_raise_request()) : help_viewer_page_request(page));
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return sent;
}

int main(int argc, char** argv)
{
    QString profile_path;
    QString page;
    bool have_profile = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-profile") == 0) {
            if (i + 1 >= argc)
                return usage();
            profile_path = QString::fromLocal8Bit(argv[++i]);
            have_profile = true;
        } else if (strcmp(argv[i], "-page") == 0) {
            if (i + 1 >= argc)
                return usage();
            page = QString::fromLocal8Bit(argv[++i]);
        }
    }
    if (!have_profile)
        return usage();

    // Checked before any window system is needed, so a broken installation is
    // reported the same everywhere.
    help_profile_t profile;
    if (!profile.load(profile_path)) {
        fprintf(stderr, "rdc_help_viewer: %s\n", profile.error().toLocal8Bit().constData());
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rdc_help_viewer"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/images/meridane_16.png")));

    const QString server_name = help_viewer_server_name(profile.file());
    if (pass_to_running_viewer(server_name, page))
        return 0;

    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(server_name)) {
        // Left over by a viewer that did not end cleanly.
        QLocalServer::removeServer(server_name);
        server.listen(server_name);
    }

    help_window_t window(profile);
    QObject::connect(&server, &QLocalServer::newConnection, &window, [&server, &window] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            auto handle_requests = [socket, &window] {
                while (socket->canReadLine())
                    window.take_request(socket->readLine());
            };
            QObject::connect(socket, &QLocalSocket::readyRead, &window, handle_requests);
            QObject::connect(socket, &QLocalSocket::disconnected, &window, [socket, handle_requests] {
                handle_requests();
                socket->deleteLater();
            });
            handle_requests();
        }
    });
    if (!page.isEmpty())
        window.show_page(page);
    window.show();
    return application.exec();
}
