/*
 * Lets a start that uses the same settings file as an open window pass its files to that window,
 * or else become that window itself. The socket name comes from a hash of the settings file's
 * absolute path, so starts with different settings files never meet. hand_over sends the list to a
 * listening window and waits for its "y"; when that fails it removes a leftover socket and listens
 * itself. take_with then sets the callback that receives lists from later starts; connections made
 * before it is called wait as pending ones.
 */
#include "client/window_handover.h"

#include "app/debug_log.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

static const char CLASS_NAME[] = "window_handover_t";
// How long a start waits for the running window to answer.
static const int ANSWER_MS = 10000;

// The user's own folder for the socket: the runtime directory, or one in the
// temporary folder that only the user may enter.
static QString socket_folder()
{
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty())
            return runtime;
    }
#if defined(Q_OS_UNIX)
    const QString folder = QDir::temp().filePath(QStringLiteral("rdc-window-%1").arg(geteuid()));
#else
    const QString folder = QDir::temp().filePath(QStringLiteral("rdc-window"));
#endif
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

window_handover_t::window_handover_t(const QString& settings_file)
{
    // The first 16 hex characters of the SHA-1 keep the socket path short.
    const QByteArray key =
        QCryptographicHash::hash(QFileInfo(settings_file).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    _socket_path = socket_folder() + "/rdc-window-" + QString::fromLatin1(key);
    // Only the same user may connect to the socket.
    _server.setSocketOptions(QLocalServer::UserAccessOption);
}

window_handover_t::~window_handover_t()
{
    _server.close();
}

bool window_handover_t::hand_over(const QStringList& files)
{
    // Simultaneous starts take turns here, so only one of them ends up listening; the lock's
    // result is not checked, so after ten seconds a start goes on without it.
    QLockFile lock(_socket_path + ".lock");
    lock.tryLock(ANSWER_MS);

    QLocalSocket socket;
    socket.connectToServer(_socket_path);
    if (socket.waitForConnected(ANSWER_MS)) {
        QStringList absolute;
        for (const QString& file : files)
            absolute << QFileInfo(file).absoluteFilePath();
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        out << absolute;
        socket.write(message);
        socket.flush();
        // The window says it has them once it took them.
        while (socket.bytesAvailable() == 0 && socket.state() == QLocalSocket::ConnectedState)
            if (!socket.waitForReadyRead(ANSWER_MS))
                break;
        if (socket.read(1) == "y") {
            debug_print("%s::%s - handed %d files to the running window\n", CLASS_NAME, "hand_over",
                        int(absolute.size()));
            return true;
        }
    }
    // Nobody listens (a window that was killed left its socket behind): this start is the window.
    QLocalServer::removeServer(_socket_path);
    if (!_server.listen(_socket_path))
        debug_print("%s::%s - cannot listen on %s: %s\n", CLASS_NAME, "hand_over", L8(_socket_path),
                    L8(_server.errorString()));
    return false;
}

void window_handover_t::take_with(std::function<void(const QStringList&)> take)
{
    _take = std::move(take);
    connect(&_server, &QLocalServer::newConnection, this, &window_handover_t::take_connections);
    // Connections already pending before the callback was set are taken at once.
    take_connections();
}

void window_handover_t::take_connections()
{
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto read = [this, socket] {
            QDataStream stream(socket);
            stream.startTransaction();
            QStringList files;
            stream >> files;
            // A list that has not fully arrived rolls the stream back, and the next readyRead
            // tries again from its start.
            if (!stream.commitTransaction())
                return;
            socket->write("y");
            socket->flush();
            socket->disconnectFromServer();
            if (_take)
                _take(files);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // Bytes that arrived before readyRead was connected raise no further signal, so they are
        // read here.
        if (socket->bytesAvailable() > 0)
            read();
    }
}
