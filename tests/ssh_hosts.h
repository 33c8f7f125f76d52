#pragma once
// Ssh hosts of the tests' own, made by fixtures/ssh_test_host.sh: one network
// namespace per host, loopback only, an sshd in each. Torn down when this ends.

#include "test_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <unistd.h>

class ssh_hosts_t
{
public:
    virtual ~ssh_hosts_t() { tear_down(); }

    // Empty on success, otherwise why not; `skip` tells whether that is a reason to
    // skip (this machine cannot have the hosts) rather than a failure.
    QString set_up(const QStringList& hosts, bool* skip)
    {
        *skip = true;
        if (geteuid() != 0)
            return QStringLiteral("network namespaces for the ssh hosts need root");
        for (const char* name : {"ip", "nc", "ssh", "ssh-keygen"})
            if (test_files::tool(QLatin1String(name)).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QLatin1String(name));
        if (!QFile::exists(QStringLiteral("/usr/sbin/sshd")))
            return QStringLiteral("/usr/sbin/sshd (openssh-server) is not installed");

        *skip = false;
        QProcess fixture;
        fixture.start(QStringLiteral("bash"), QStringList{script(), QStringLiteral("up"),
                                                          QString::number(QCoreApplication::applicationPid())} +
                                                  hosts);
        // Keys and daemons for every host: slow on a busy machine.
        const bool finished = fixture.waitForFinished(180000);
        const QString problem = QString::fromLocal8Bit(fixture.readAllStandardError()).trimmed();
        // 77: this machine (a container, say) does not let even root make namespaces.
        *skip = finished && fixture.exitCode() == 77;
        if (!finished || fixture.exitStatus() != QProcess::NormalExit || fixture.exitCode() != 0)
            return QStringLiteral("ssh_test_host.sh up failed: ") + problem;
        _dir = QString::fromLocal8Bit(fixture.readAllStandardOutput()).trimmed();
        _hosts = hosts;
        return QString();
    }

    void tear_down()
    {
        if (_dir.isEmpty())
            return;
        QProcess fixture;
        fixture.start(QStringLiteral("bash"), {script(), QStringLiteral("down"), _dir});
        fixture.waitForFinished(30000);
        _dir.clear();
    }

    QString dir() const { return _dir; }
    QString config() const { return _dir + QStringLiteral("/ssh_config"); }
    QString namespace_of(const QString& host) const
    {
        for (const QString& name : test_files::read_lines(_dir + QStringLiteral("/namespaces")))
            if (name.endsWith('-' + host))
                return name;
        return QString();
    }

protected:
    static QString script() { return QStringLiteral(RDC_SOURCE_DIR "/tests/fixtures/ssh_test_host.sh"); }

    QString _dir;
    QStringList _hosts;
};
