// A program that uses the profile store as a running client does, for tests
// that need a second writer of the settings file in a process of its own.
//
//   store_writer edit NAME FIELD ROUNDS MEETING WRITERS
//     For each round: a store opened afresh (as a client that starts now) must
//     show every edit made so far; then a store kept open all along (as a
//     running window) appends the round's number to the final host's commands
//     of profile NAME, saving the whole profile, and to FIELD ("hx" or "lm":
//     the product's arguments) of the profile "shared", saving only that
//     change. The WRITERS writers meet in the folder MEETING before every
//     save, so that they save at the same moment, and before every round, so
//     that the fresh store comes after all saves of the round before. Prints
//     what went wrong and exits with 1 at the first fault.
//   store_writer hold-lock [MSECS DONE_FILE]
//     Takes the settings file's lock and says "locked"; then holds it until
//     killed, or for MSECS, after which it writes DONE_FILE and lets go.

#include "settings/profile_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QThread>
#include <cstdio>

static QString numbers(int rounds)
{
    QStringList list;
    for (int i = 1; i <= rounds; ++i)
        list << QString::number(i);
    return list.join(' ');
}

static QString appended(const QString& text, int round)
{
    return text.isEmpty() ? QString::number(round) : text + ' ' + QString::number(round);
}

// The folder where the writers meet; a writer that fails leaves a mark there
// so that the others stop waiting for it.
static QString meeting;

static int fault(int round, const QString& what)
{
    printf("round %d: %s\n", round, qPrintable(what));
    fflush(stdout);
    QFile mark(meeting + "/failed");
    mark.open(QIODevice::WriteOnly);
    return 1;
}

static QString& field_of(profile_t& profile, const QString& field)
{
    return field == "hx" ? profile.halvex.args : profile.lumora.args;
}

// Waits until all writers have come to the same point; false when one failed.
static bool meet(const QString& name, const QString& point, int writers)
{
    QFile mark(meeting + '/' + name + '.' + point);
    mark.open(QIODevice::WriteOnly);
    mark.close();
    while (QDir(meeting).entryList({"*." + point}, QDir::Files).size() < writers) {
        if (QFile::exists(meeting + "/failed"))
            return false;
        QThread::usleep(100);
    }
    return true;
}

static int edit(const QString& name, const QString& field, int rounds, int writers)
{
    profile_store_t window;
    window.open();
    for (int round = 1; round <= rounds; ++round) {
        if (!meet(name, QString("start-%1").arg(round), writers))
            return 1;
        {
            profile_store_t fresh;
            fresh.open();
            profile_t own;
            profile_t shared;
            if (!fresh.profile(name, own) || !fresh.profile("shared", shared))
                return fault(round, "a fresh store cannot read the profiles: " + fresh.error());
            if (own.remote_commands != numbers(round - 1))
                return fault(round, "a fresh store shows \"" + own.remote_commands + "\" for " + name);
            if (field_of(shared, field) != numbers(round - 1))
                return fault(round, "a fresh store shows \"" + field_of(shared, field) + "\" in " + field +
                                        " of shared");
        }
        profile_t before;
        if (!window.profile(name, before))
            return fault(round, window.error());
        profile_t after = before;
        after.remote_commands = appended(before.remote_commands, round);
        if (!meet(name, QString("own-%1").arg(round), writers))
            return 1;
        if (!window.save_profile(name, after))
            return fault(round, "saving " + name + " failed: " + window.error());
        if (!window.profile("shared", before))
            return fault(round, window.error());
        after = before;
        field_of(after, field) = appended(field_of(before, field), round);
        if (!meet(name, QString("shared-%1").arg(round), writers))
            return 1;
        if (!window.save_profile_changes("shared", before, after))
            return fault(round, "saving shared failed: " + window.error());
    }
    return 0;
}

static int hold_lock(int msecs, const QString& done_file)
{
    QLockFile lock(profile_store_t().file_name() + ".lock");
    if (!lock.lock())
        return 1;
    printf("locked\n");
    fflush(stdout);
    QThread::msleep(msecs < 0 ? 3600 * 1000 : msecs);
    QFile done(done_file);
    done.open(QIODevice::WriteOnly);
    done.close();
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 7 && arguments[1] == "edit") {
        meeting = arguments[5];
        return edit(arguments[2], arguments[3], arguments[4].toInt(), arguments[6].toInt());
    }
    if (arguments.size() == 2 && arguments[1] == "hold-lock")
        return hold_lock(-1, QString());
    if (arguments.size() == 4 && arguments[1] == "hold-lock")
        return hold_lock(arguments[2].toInt(), arguments[3]);
    fprintf(stderr, "usage: store_writer edit NAME FIELD ROUNDS MEETING WRITERS | hold-lock [MSECS DONE_FILE]\n");
    return 2;
}
