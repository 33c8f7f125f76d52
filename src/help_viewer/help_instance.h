#pragma once
// What the help viewer and the client that starts it agree on: the viewer's
// program name and the local socket by which one viewer per help profile and
// user stays the only one ("raise" brings it to the front, "quit" closes it,
// "page" and a page of the help, with its anchor, shows that page in front).

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QString>

inline QString help_viewer_program_name()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("rdc_help_viewer.exe");
#else
    return QStringLiteral("rdc_help_viewer");
#endif
}

inline QString help_viewer_server_name(const QString& profile_path)
{
    const QFileInfo info(profile_path);
    const QString file = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray key = (QDir::homePath() + QLatin1Char('\n') + file).toUtf8();
    return QStringLiteral("rdc_help_viewer-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
}

inline const char* help_viewer_raise_request()
{
    return "raise\n";
}

inline const char* help_viewer_quit_request()
{
    return "quit\n";
}

inline QByteArray help_viewer_page_request(const QString& page)
{
    return "page " + page.toUtf8() + "\n";
}

// The page a request asks for; empty when it asks for none.
inline QString help_viewer_requested_page(const QByteArray& request)
{
    static const QByteArray start = "page ";
    return request.startsWith(start) ? QString::fromUtf8(request.mid(start.size())).trimmed() : QString();
}
