// The profile store on its own: damaged settings files, refused hop counts, the
// index that serves a restart, writes that fail, and other programs writing
// the same file.

#include "settings/profile_store.h"
#include "settings/profile.h"

#include <QtTest>
#include <csignal>
#include <unistd.h>

// Tests the profile store on its own, in a fresh temporary folder for each data row that stands in
// for the user's config, cache and runtime folders. Data functions fill rows of input and expected
// messages, and each test writes the settings file by hand, lets a profile_store_t read or save
// it, then checks the file through QSettings and the store's own answers. Some tests start WRITER,
// a helper program built beside this test, either to edit the file at the same time as another
// copy of itself ("edit") or to hold the file's lock ("hold-lock"). write_failures mounts small
// file systems and so runs only as root.
static const QString WRITER = QStringLiteral(RDC_TEST_BIN_DIR "/tst_profile_store_writer");

// QtTest calls each *_data slot first to fill its rows, then runs the slot of the same name once
// per row; the slot reads the row's columns with QFETCH.
class tst_profile_store : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every row, so every row starts with an empty folder and no settings file, index
    // or lock.
    void init();
    void cleanup();

    void damaged_file_data();
    void damaged_file();
    void impossible_hop_count_data();
    void impossible_hop_count();
    void restart_data();
    void restart();
    void write_failures_data();
    void write_failures();

    void saved_changes_data();
    void saved_changes();
    void outside_changes_data();
    void outside_changes();
    void damaged_index_data();
    void damaged_index();
    void two_writers_at_once_data();
    void two_writers_at_once();
    void lock_of_another_writer_data();
    void lock_of_another_writer();
    void private_copy_removed();
    void read_as_qsettings_reads_it_data();
    void read_as_qsettings_reads_it();

private:
    // The ini file that QSettings uses for the organisation and application under XDG_CONFIG_HOME;
    // tests write and read it at this path directly.
    QString settings_path() const { return _dir->filePath("config/meridane.com/RemoteClient.ini"); }
    void write_settings(const QByteArray& bytes);
    // Owns the temporary folder; replaced in init and dropped in cleanup, which deletes it with
    // everything the store and the helper left in it.
    std::unique_ptr<QTemporaryDir> _dir;
};

void tst_profile_store::init()
{
    _dir.reset(new QTemporaryDir);
    QVERIFY(QDir(_dir->path()).mkpath("config/meridane.com"));
    // Set before any store is made in the row, so the settings file, the index in the cache folder
    // and the private copy in the runtime folder all land inside the temporary folder.
    qputenv("XDG_CONFIG_HOME", _dir->filePath("config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", _dir->filePath("cache").toLocal8Bit());
    // The runtime folder is made here, while the cache folder is left for the store to make;
    // private_copy_removed looks for the store's copy inside it.
    QVERIFY(QDir(_dir->path()).mkpath("runtime"));
    qputenv("XDG_RUNTIME_DIR", _dir->filePath("runtime").toLocal8Bit());
}

void tst_profile_store::cleanup()
{
    _dir.reset();
}

void tst_profile_store::write_settings(const QByteArray& bytes)
{
    // Raw bytes go straight into the file, so damaged content reaches the store exactly as
    // written, not as QSettings would write it; the file is closed when it goes out of scope.
    QFile file(settings_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Six keys in three profiles; the damaged rows count against these six and three.
static const QByteArray three_profiles = "[profiles]\n"
                                         "alpha\\remote_host=node-a\n"
                                         "alpha\\hxd_path=/opt/a\n"
                                         "beta\\remote_host=node-b\n"
                                         "beta\\hxd_path=/opt/b\n"
                                         "gamma\\remote_host=node-c\n"
                                         "gamma\\hxd_path=/opt/c\n";

void tst_profile_store::damaged_file_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("report");

    // The quote opened in alpha's hxd_path is never closed; the expected report counts only 2 of
    // the 6 keys and names only alpha.
    QByteArray quote = three_profiles;
    quote.replace("alpha\\hxd_path=/opt/a", "alpha\\hxd_path=\"/opt/a");
    // FILE and COPY are replaced in the test by the settings path and the path of the copy
    // actually found.
    QTest::newRow("unterminated quote")
        << quote
        << "The settings file\nFILE\nis damaged: only 2 of its 6 settings could be read.\n"
           "1 profiles could be read: alpha.\nA copy of the file as it was is kept in\nCOPY";
    // A single NUL byte in front: the report expects that no profile at all could be read.
    QTest::newRow("NUL byte at the top")
        << QByteArray(1, '\0') + three_profiles
        << "The settings file\nFILE\nis damaged: it holds a NUL byte.\n"
           "No profile could be read.\nA copy of the file as it was is kept in\nCOPY";
    // Eight bytes that are not text in front; all three profiles are still expected to be read.
    QTest::newRow("garbage at the top")
        << QByteArray("\x89PNG\r\n\x1a\n", 8) + three_profiles
        << "The settings file\nFILE\nis damaged: it holds bytes that are not text.\n"
           "3 profiles could be read: alpha, beta, gamma.\nA copy of the file as it was is kept in\nCOPY";
    // An empty report means no report from the store and no copy in the folder.
    QTest::newRow("intact") << three_profiles << QString();
}

// A damaged file is copied before anything can be written back over it, and
// the user learns what could be read and where the copy is.
void tst_profile_store::damaged_file()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, report);
    write_settings(content);

    profile_store_t store;
    store.open();
    // Copies of a damaged file are named after the settings file with a ".damaged-" suffix; a
    // damaged row needs exactly one.
    const QStringList copies =
        QDir(_dir->filePath("config/meridane.com")).entryList({"RemoteClient.ini.damaged-*"}, QDir::Files);
    // The intact row ends here, since there is no copy to check.
    if (report.isEmpty()) {
        QCOMPARE(store.damage_report(), QString());
        QCOMPARE(copies, QStringList());
        return;
    }
    QCOMPARE(copies.size(), 1);
    const QString copy = _dir->filePath("config/meridane.com/" + copies.first());
    QCOMPARE(store.damage_report(), QString(report).replace("FILE", settings_path()).replace("COPY", copy));

    // Saving writes the file over; the copy keeps what it held.
    profile_t added;
    // Saving a new profile rewrites the settings file, which is what must leave the copy
    // untouched.
    added.remote_host = "node-new";
    QVERIFY2(store.save_profile("new", added), qPrintable(store.error()));
    QFile kept(copy);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The copy holds the row's bytes exactly, even after the save.
    QCOMPARE(kept.readAll(), content);
    QSettings written(settings_path(), QSettings::IniFormat);
    QCOMPARE(written.value("profiles/new/remote_host").toString(), QString("node-new"));
}

void tst_profile_store::impossible_hop_count_data()
{
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<QString>("error");
    // 2147483647 is the largest 32-bit signed int; the message names the cap of 64.
    QTest::newRow("beyond the cap") << QByteArray("2147483647")
                                    << "The profile \"big\" has 2147483647 hops; a chain has at most 64.";
    // Read as no hops at all, it would skip the gateways.
    QTest::newRow("negative") << QByteArray("-5")
                              << "The profile \"big\" has -5 hops; a hop count cannot be negative.";
}

// A hop count no chain can have is refused at once, in the settings file and
// in a profile file being imported.
void tst_profile_store::impossible_hop_count()
{
    QFETCH(QByteArray, size);
    QFETCH(QString, error);
    // host_path\size is the array size key that QSettings writes for a list of hops.
    const QByteArray content = "[profiles]\nbig\\remote_host=node\nbig\\host_path\\size=" + size + "\n";
    write_settings(content);
    profile_store_t store;
    // The timer spans both the read and the import, and the 10 s bound below fails if the store
    // walks the hop count instead of refusing it.
    QElapsedTimer timer;
    timer.start();
    profile_t profile;
    QVERIFY(!store.profile("big", profile));
    QCOMPARE(store.error(), error);
    QVERIFY(profile.hops.isEmpty());

    // The same bytes saved as a profile file, so import meets the same refused count.
    QFile prf(_dir->filePath("big.prf"));
    QVERIFY(prf.open(QIODevice::WriteOnly));
    prf.write(content);
    prf.close();
    QStringList names;
    QVERIFY(!store.import_profiles(prf.fileName(), &names));
    // The import error is the same message, prefixed with the path of the file that failed.
    QCOMPARE(store.error(), "Error loading file:\n" + prf.fileName() + "\n" + error);
    QVERIFY2(timer.elapsed() < 10000, "a huge hop count must not be walked");
    // The profile stays in the file as it was.
    QFile settings(settings_path());
    // Refusing the profile must not rewrite the settings file: its bytes stay as written.
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), content);
}

void tst_profile_store::restart_data()
{
    // What happens to the files between the first run and the second.
    QTest::addColumn<QString>("between");
    QTest::newRow("nothing changed") << "";
    QTest::newRow("file changed by another program") << "file";
    QTest::newRow("index damaged") << "index";
    QTest::newRow("index removed") << "no index";
}

// What one run stored, the next run reads back, whether it comes from the
// index or from the file.
void tst_profile_store::restart()
{
    QFETCH(QString, between);
    profile_t alpha;
    alpha.remote_host = "node-a";
    // One hop, so that the round trip also covers the hop fields and the batch name set below.
    alpha.hops = {profile_hop_t{"gate", 1, "/k/id", "module load x", ""}};
    alpha.lumora.batch_name = "Slurm";
    {
        // The first store lives only in this block, so it is gone before the index is looked for
        // and before the second store opens.
        profile_store_t first;
        first.open();
        QVERIFY(first.save_profile("alpha", alpha));
        QVERIFY(first.save_profile("beta", profile_t()));
        QVERIFY(first.save_window_state(QPoint(40, 50), "alpha", "viewer"));
    }
    // The store keeps exactly one index file in the cache folder.
    const QStringList indexes = QDir(_dir->filePath("cache/meridane.com")).entryList({"*.index"}, QDir::Files);
    QCOMPARE(indexes.size(), 1);
    const QString index = _dir->filePath("cache/meridane.com/" + indexes.first());
    // Both hold the user's hosts and key files: nobody else may read them.
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QCOMPARE(QFileInfo(settings_path()).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(index).permissions() & others, QFileDevice::Permissions());
    // Another program's change, written through QSettings; alpha's expected host follows it so the
    // comparison below still holds.
    if (between == "file") {
        QSettings other(settings_path(), QSettings::IniFormat);
        other.setValue("profiles/alpha/remote_host", "changed");
        other.setValue("profiles/delta/remote_host", "node-d");
        alpha.remote_host = "changed";
    } else if (between == "index") {
        // 64 bytes of 0xff over the middle of the index; the second store must notice this and
        // read the file.
        QFile file(index);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(file.size() / 2);
        file.write(QByteArray(64, '\xff'));
    } else if (between == "no index") {
        // Without an index the second store must build everything from the settings file.
        QVERIFY(QFile::remove(index));
    }

    profile_store_t second;
    second.open();
    QCOMPARE(second.profile_names(),
             between == "file" ? QStringList({"alpha", "beta", "delta"}) : QStringList({"alpha", "beta"}));
    profile_t read;
    QVERIFY(second.profile("alpha", read));
    QCOMPARE(read.remote_host, alpha.remote_host);
    QVERIFY(read == alpha);
    // The position comes from the first store's save_window_state.
    QCOMPARE(second.window_pos(), QPoint(40, 50));

    // Names with blanks, signs and letters beyond ASCII are found again, in QSettings' order.
    const QStringList tricky{"a", "a-b", "a b", "A", "ä", "a.b", "a_b", "Z9"};
    for (const QString& name : tricky) {
        profile_t p;
        p.remote_host = "host of " + name;
        QVERIFY(second.save_profile(name, p));
    }
    // QSettings treats "/" and "\\" as key separators, so such a name is refused with its own
    // message.
    QVERIFY(!second.save_profile("a/b", profile_t()));
    QCOMPARE(second.error(), QString("The profile name \"a/b\" cannot be used: a profile name cannot hold \"/\" or \"\\\"."));
    profile_store_t third;
    third.open();
    QSettings file(settings_path(), QSettings::IniFormat);
    file.beginGroup("profiles");
    // third opens after all of second's saves, so its names come from what second wrote.
    QCOMPARE(third.profile_names(), file.childGroups());
    for (const QString& name : file.childGroups()) {
        profile_t p;
        QVERIFY2(third.contains(name), qPrintable(name));
        QVERIFY(third.profile(name, p));
    }
    // second still answers with what the first store saved as last profile and viewer.
    QCOMPARE(second.last_profile(), QString("alpha"));
    QCOMPARE(second.last_vncviewer(), QString("viewer"));
}

void tst_profile_store::write_failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only folder") << "folder" << "Read-only file system";
    QTest::newRow("read-only file") << "file" << "Read-only file system";
    QTest::newRow("full disk") << "full" << "No space left on device";
    QTest::newRow("export into a read-only folder") << "export" << "Read-only file system";
}

// A write that fails says where and why, and nothing pretends it was stored.
void tst_profile_store::write_failures()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    // Mounting needs root, so the test is skipped for any other user.
    if (geteuid() != 0)
        QSKIP("needs root to mount file systems");
    const QString folder = _dir->filePath("config/meridane.com");
    write_settings("[profiles]\nalpha\\remote_host=node-a\n");
    QStringList mounts;
    // True when mount exits with code 0.
    auto run = [](const QStringList& args) { return QProcess::execute("mount", args) == 0; };
    // Unmounts in reverse order whenever the test returns, including when a QVERIFY or QSKIP
    // returns early.
    auto cleanup = qScopeGuard([&] {
        for (auto it = mounts.crbegin(); it != mounts.crend(); ++it)
            QProcess::execute("umount", {*it});
    });
    // The path the error message must name; only the export row changes it.
    QString target = settings_path();
    if (setup == "folder" || setup == "full") {
        // The settings folder on a small file system of its own, then made read-only or filled.
        const QByteArray before = QFile(settings_path()).open(QIODevice::ReadOnly) ? QByteArray() : QByteArray();
        Q_UNUSED(before);
        // The file's content is read before the tmpfs hides the folder, then written again onto
        // the new mount.
        QFile original(settings_path());
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray content = original.readAll();
        original.close();
        // 64 KiB is small enough to fill quickly and too small for the 200 KiB value below.
        if (!run({"-t", "tmpfs", "-o", "size=64k", "tmpfs", folder}))
            QSKIP("cannot mount a tmpfs here");
        mounts << folder;
        write_settings(content);
        if (setup == "folder") {
            QVERIFY(run({"-o", "remount,ro", folder}));
        } else {
            // Writes 4096-byte blocks until a write or flush comes up short, leaving the tmpfs
            // with no free space.
            QFile filler(folder + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
    } else if (setup == "file") {
        // The file is bind-mounted onto itself so that only that file can be remounted read-only
        // while its folder stays writable.
        if (!run({"--bind", settings_path(), settings_path()}))
            QSKIP("cannot bind-mount here");
        mounts << settings_path();
        QVERIFY(run({"-o", "remount,ro,bind", settings_path()}));
    } else {
        // An empty read-only tmpfs as the export target folder.
        const QString out = _dir->filePath("out");
        QVERIFY(QDir().mkpath(out));
        if (!run({"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", out}))
            QSKIP("cannot mount a tmpfs here");
        mounts << out;
        target = out + "/two.prf";
    }

    profile_store_t store;
    store.open();
    profile_t profile;
    profile.remote_host = "node-b";
    // 200 * 1024 = 204800 bytes of commands, over three times the 65536 bytes of the tmpfs, so the
    // full row fails even if some space is left.
    profile.remote_commands = QString(200 * 1024, 'c');
    if (setup == "export") {
        QVERIFY(!store.export_profiles(target, {"alpha"}));
        QCOMPARE(store.error(), "Exporting profiles to\n" + target + "\nfailed: " + reason + ".");
        return;
    }
    QVERIFY(!store.save_profile("beta", profile));
    QCOMPARE(store.error(), "Storing the profile \"beta\" in\n" + target + "\nfailed: " + reason + ".");
    // A failed save must leave beta out of what the store shows.
    QCOMPARE(store.profile_names(), QStringList{"alpha"});
    // Once the cause is gone, the same save goes through.
    if (setup == "full") {
        // Removing the filler frees the tmpfs; with short commands the same save must now succeed.
        QVERIFY(QFile::remove(folder + "/filler"));
        profile.remote_commands = "short";
        QVERIFY(store.save_profile("beta", profile));
        QCOMPARE(store.profile_names(), (QStringList{"alpha", "beta"}));
    }
    // For the three save rows target is the settings path, and alpha's host must still be in it.
    QSettings file(target, QSettings::IniFormat);
    QCOMPARE(file.value("profiles/alpha/remote_host").toString(), QString("node-a"));
}

// Replaces the settings file as another program would.
static void replace_file(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes a new file and renames it over the path, as a program saving its file
    // would, so the old file at that path is replaced, not written over. A failing QVERIFY here
    // returns only from this function.
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    QVERIFY(file.commit());
}

static QByteArray file_content(const QString& path)
{
    // Gives empty bytes when the file cannot be opened.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tst_profile_store::saved_changes_data()
{
    QTest::addColumn<QByteArray>("outside");   // what another program wrote after the store read "alpha"
    QTest::addColumn<QString>("edit");         // what the caller changed in what it read
    QTest::addColumn<QStringList>("expected"); // KEY=VALUE in the file afterwards ("KEY=" when gone)

    // The same content saved_changes writes before the store reads alpha; the rows build their
    // outside files from it.
    const QByteArray start = "[profiles]\n"
                             "alpha\\remote_host=node-a\n"
                             "alpha\\hxd_args=-x\n"
                             "alpha\\host_path\\size=1\n"
                             "alpha\\host_path\\1\\host_name=gate\n"
                             "alpha\\host_path\\1\\username=olduser\n";
    QByteArray args_changed = start;
    args_changed.replace("hxd_args=-x", "hxd_args=-y");
    QByteArray host_changed = start;
    host_changed.replace("remote_host=node-a", "remote_host=node-c");
    // The outside change to hxd_args and the caller's change to remote_host must both be in the
    // file afterwards.
    QTest::newRow("another key changed elsewhere stays")
        << args_changed << "remote_host=node-b"
        << QStringList{"remote_host=node-b", "hxd_args=-y", "host_path/1/username=olduser"};
    // Both change remote_host: the outside wrote node-c, and the save writes node-b over it.
    QTest::newRow("the same key: the later save wins")
        << host_changed << "remote_host=node-b" << QStringList{"remote_host=node-b", "hxd_args=-x"};
    // Changed hops replace the whole host_path array; olduser is gone because the new hop has no
    // user.
    QTest::newRow("edited hops are written whole")
        << args_changed << "hops"
        << QStringList{"hxd_args=-y", "host_path/size=1", "host_path/1/host_name=other-gate",
                       "host_path/1/username=", "remote_host=node-a"};
    // alpha was removed by the outside program, so the whole of the caller's alpha is written
    // back.
    QTest::newRow("deleted elsewhere: stored whole")
        << QByteArray("[profiles]\nbeta\\remote_host=node-b\n") << "remote_host=node-b"
        << QStringList{"remote_host=node-b", "hxd_args=-x", "host_path/1/host_name=gate",
                       "host_path/1/username="};
    // With no change the save must leave the file exactly as the outside program wrote it.
    QTest::newRow("nothing changed") << args_changed << "" << QStringList{"hxd_args=-y"};
}

// A save writes what the caller changed over what the file holds at that
// moment, and nothing else.
void tst_profile_store::saved_changes()
{
    QFETCH(QByteArray, outside);
    QFETCH(QString, edit);
    QFETCH(QStringList, expected);
    write_settings("[profiles]\n"
                   "alpha\\remote_host=node-a\n"
                   "alpha\\hxd_args=-x\n"
                   "alpha\\host_path\\size=1\n"
                   "alpha\\host_path\\1\\host_name=gate\n"
                   "alpha\\host_path\\1\\username=olduser\n");
    profile_store_t store;
    profile_t before;
    QVERIFY(store.profile("alpha", before));
    profile_t after = before;
    // Only one field of the copy changes, so before and after differ in that field alone.
    if (edit == "hops")
        after.hops = {profile_hop_t{"other-gate", 0, "", "", ""}};
    else if (!edit.isEmpty())
        after.remote_host = edit.section('=', 1);
    // The outside change comes after the store read alpha and before the save.
    replace_file(settings_path(), outside);

    // Given both before and after, the store can tell which fields the caller changed and write
    // only those over the file's current content.
    QVERIFY2(store.save_profile_changes("alpha", before, after), qPrintable(store.error()));
    if (edit.isEmpty())
        QCOMPARE(file_content(settings_path()), outside);
    QSettings file(settings_path(), QSettings::IniFormat);
    file.beginGroup("profiles/alpha");
    for (const QString& entry : expected) {
        const QString key = entry.section('=', 0, 0);
        const QString value = entry.section('=', 1);
        // An empty value in the row means the key must be absent.
        QVERIFY2(value.isEmpty() ? !file.contains(key) : file.value(key).toString() == value, qPrintable(entry));
    }
    // What the store shows is what the file holds.
    profile_t shown;
    // The store's view after the save must equal what read_profile finds in the file.
    QVERIFY(store.profile("alpha", shown));
    // read_profile is called from the top level with the profile name, as in
    // read_as_qsettings_reads_it, so the group is closed first.
    file.endGroup();
    profile_t stored;
    QVERIFY(read_profile(file, "alpha", stored));
    QVERIFY(shown == stored);
}

void tst_profile_store::outside_changes_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("seen");
    QTest::newRow("content changed") << "content" << true;
    QTest::newRow("only touched") << "touch" << false;
    QTest::newRow("nothing") << "" << false;
}

// A change by another program is read at the next look at the file; a file
// that was only touched is not read again.
void tst_profile_store::outside_changes()
{
    QFETCH(QString, change);
    QFETCH(bool, seen);
    write_settings(three_profiles);
    profile_store_t store;
    store.open();
    // The generation taken before the change, to compare after refresh.
    const quint64 generation = store.generation();
    if (change == "content") {
        // beta's host becomes node-x and delta is added, so a reread shows in both names and
        // values.
        QByteArray changed = three_profiles;
        changed.replace("node-b", "node-x").append("delta\\remote_host=node-d\n");
        replace_file(settings_path(), changed);
    } else if (change == "touch") {
        // The modification time moves 5 s ahead with the bytes unchanged; the store must not count
        // that as a change.
        QFile file(settings_path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    // refresh returns true only when it read the file again.
    QCOMPARE(store.refresh(), seen);
    QCOMPARE(store.generation() != generation, seen);
    QCOMPARE(store.profile_names(),
             seen ? QStringList({"alpha", "beta", "delta", "gamma"}) : QStringList({"alpha", "beta", "gamma"}));
    profile_t beta;
    QVERIFY(store.profile("beta", beta));
    QCOMPARE(beta.remote_host, seen ? QString("node-x") : QString("node-b"));
    // A second refresh finds nothing new and returns false.
    QVERIFY(!store.refresh());
}

void tst_profile_store::damaged_index_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    // A record keeps text as QDataStream does, UTF-16 big-endian; the list of
    // names is UTF-16 in the machine's order.
    auto record_text = [](const char* text) {
        // Each ASCII character with a zero byte in front, the big-endian UTF-16 that QDataStream
        // writes: "ab" gives 00 61 00 62.
        QByteArray bytes;
        for (const char* c = text; *c; ++c)
            bytes.append('\0').append(*c);
        return bytes;
    };
    // The raw UTF-16 of a QString in host order: on a little-endian machine "ab" gives 61 00 62
    // 00.
    auto list_text = [](const char* text) {
        const QString string = QString::fromLatin1(text);
        return QByteArray(reinterpret_cast<const char*>(string.utf16()), string.size() * 2);
    };
    // Each replacement has the same length as the text it replaces, so the index keeps its layout
    // and only its content differs.
    QTest::newRow("a value in a record") << record_text("node-b") << record_text("evil-b");
    QTest::newRow("a name in the list") << list_text("gamma") << list_text("gamm@");
}

// Changed bytes in the index are never shown, nor written back: the store
// reads the file instead, and makes the index anew.
void tst_profile_store::damaged_index()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    write_settings(three_profiles);
    // A store opened and destroyed at once, only to write the index for the three profiles.
    profile_store_t().open();
    const QStringList indexes = QDir(_dir->filePath("cache/meridane.com")).entryList({"*.index"}, QDir::Files);
    QCOMPARE(indexes.size(), 1);
    const QString index = _dir->filePath("cache/meridane.com/" + indexes.first());
    QByteArray bytes = file_content(index);
    // The row fails here if the index does not hold the text in that encoding.
    const qsizetype at = bytes.indexOf(from);
    QVERIFY(at >= 0);
    bytes.replace(at, from.size(), to);
    replace_file(index, bytes);

    profile_store_t store;
    store.open();
    // gamma, not gamm@, and below node-b, not evil-b: what the store shows comes from the file.
    QCOMPARE(store.profile_names(), QStringList({"alpha", "beta", "gamma"}));
    profile_t beta;
    QVERIFY(store.profile("beta", beta));
    QCOMPARE(beta.remote_host, QString("node-b"));
    profile_t edited = beta;
    // One field changed; the save must not carry the damaged bytes into the file.
    edited.halvex.args = "-g";
    QVERIFY(store.save_profile_changes("beta", beta, edited));
    QSettings file(settings_path(), QSettings::IniFormat);
    QCOMPARE(file.value("profiles/beta/remote_host").toString(), QString("node-b"));
    QCOMPARE(file.value("profiles/beta/hxd_args").toString(), QString("-g"));
    // The index the store wrote after the save no longer holds the tampered bytes.
    QVERIFY(!file_content(index).contains(to));
}

void tst_profile_store::two_writers_at_once_data()
{
    // Whether an index exists before the two writers start.
    QTest::addColumn<bool>("index");
    QTest::newRow("no index yet") << false;
    QTest::newRow("index made") << true;
}

// Two programs keep editing the file, round after round, saving at the same
// moment: one profile each, and each its own field of a profile both edit. A
// store opened afresh shows every edit made so far (each writer checks that
// before every round), and no edit is lost.
void tst_profile_store::two_writers_at_once()
{
    QFETCH(bool, index);
    const int rounds = 100;
    write_settings("[profiles]\n"
                   "alpha\\remote_host=node-a\n"
                   "beta\\remote_host=node-b\n"
                   "shared\\remote_host=node-s\n");
    // A store opened and dropped at once, only to leave an index.
    if (index)
        profile_store_t().open();
    // A folder given to both writers.
    const QString meeting = _dir->filePath("meeting");
    QVERIFY(QDir().mkpath(meeting));
    QProcess alpha;
    QProcess beta;
    // The writers differ only in the profile they own and the field tag of shared that they edit.
    alpha.start(WRITER, {"edit", "alpha", "hx", QString::number(rounds), meeting, "2"});
    beta.start(WRITER, {"edit", "beta", "lm", QString::number(rounds), meeting, "2"});
    // Each writer gets up to 300 s; both must end without printing anything and exit with 0.
    QVERIFY(alpha.waitForFinished(300000) && beta.waitForFinished(300000));
    QCOMPARE(QString::fromLocal8Bit(alpha.readAllStandardOutput() + alpha.readAllStandardError()), QString());
    QCOMPARE(QString::fromLocal8Bit(beta.readAllStandardOutput() + beta.readAllStandardError()), QString());
    QCOMPARE(alpha.exitCode(), 0);
    QCOMPARE(beta.exitCode(), 0);

    // "1 2 3 … 100": each field must hold every round's number in order, so one lost save shows as
    // a missing number.
    QStringList all;
    for (int i = 1; i <= rounds; ++i)
        all << QString::number(i);
    QSettings file(settings_path(), QSettings::IniFormat);
    QCOMPARE(file.value("profiles/alpha/remote_commands").toString(), all.join(' '));
    QCOMPARE(file.value("profiles/beta/remote_commands").toString(), all.join(' '));
    QCOMPARE(file.value("profiles/shared/hxd_args").toString(), all.join(' '));
    QCOMPARE(file.value("profiles/shared/lm_args").toString(), all.join(' '));
    // A fresh store must agree with the file, and the shared host that neither writer touches must
    // be unchanged.
    profile_store_t fresh;
    profile_t shared;
    QVERIFY(fresh.profile("shared", shared));
    QCOMPARE(shared.halvex.args, all.join(' '));
    QCOMPARE(shared.lumora.args, all.join(' '));
    QCOMPARE(shared.remote_host, QString("node-s"));
}

void tst_profile_store::lock_of_another_writer_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("waits"); // the save waits until the lock is let go, or old enough
    QTest::newRow("writer at work") << "alive" << true;
    QTest::newRow("writer killed while it held the lock") << "killed" << false;
    // A lock of another machine sharing the file system: whether its writer
    // still runs cannot be known here, only how old the lock is.
    QTest::newRow("lock of another machine, left long ago") << "far, old" << false;
    QTest::newRow("lock of another machine, just taken") << "far, new" << true;
    // Cluster nodes cloned from one image often share their machine id.
    QTest::newRow("lock of a machine with the same machine id, just taken") << "clone, new" << true;
}

// A save waits while another writer holds the file's lock. A lock that a
// killed writer on this machine left behind does not keep it waiting; one of
// another machine does, until it is 10 s old.
void tst_profile_store::lock_of_another_writer()
{
    QFETCH(QString, writer);
    QFETCH(bool, waits);
    write_settings(three_profiles);
    // The lock is a file beside the settings file with ".lock" appended.
    const QString lock = settings_path() + ".lock";
    const QString done = _dir->filePath("done");
    QProcess holder;
    if (writer == "alive" || writer == "killed") {
        // The live holder gets 1500 and the done path; the test later requires that path to exist
        // by the time the save returns.
        holder.start(WRITER, writer == "killed" ? QStringList{"hold-lock"} : QStringList{"hold-lock", "1500", done});
        // Waits for "locked", so the lock is held before the save starts.
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("locked\n"));
        // SIGKILL gives the holder no chance to remove its lock, so the lock file stays behind
        // with a process that no longer runs.
        if (writer == "killed") {
            ::kill(pid_t(holder.processId()), SIGKILL);
            QVERIFY(holder.waitForFinished(30000));
            QVERIFY(QFile::exists(lock));
        }
    } else {
        // As a client on another machine writes it: its process, program, host,
        // machine and boot.
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The clone rows use this machine's own id, so the machine id alone matches this machine.
        const QByteArray machine =
            writer.startsWith("clone") ? QSysInfo::machineUniqueId() : QByteArray("0123456789abcdef0123456789abcdef");
        file.write("4242\nremote_display_client\nfar-node\n" + machine + "\nboot\n");
        QVERIFY(file.flush());
        // Set 60 s in the past, well beyond the 10 s after which another machine's lock is taken
        // over.
        if (writer == "far, old")
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }

    profile_store_t store;
    profile_t added;
    added.remote_host = "node-n";
    QElapsedTimer timer;
    timer.start();
    // The save must succeed in every row, whether it waited or not.
    QVERIFY2(store.save_profile("new", added), qPrintable(store.error()));
    // The live row is checked through done; the other waiting rows by at least 9 s, the rest by
    // under 5 s.
    if (writer == "alive")
        QVERIFY2(QFile::exists(done), "the save waited until the other writer let the lock go");
    else if (waits)
        QVERIFY2(timer.elapsed() >= 9000, "a lock of another machine is not taken over before it is 10 s old");
    else
        QVERIFY2(timer.elapsed() < 5000, "a lock left behind is not waited for");
    QCOMPARE(QSettings(settings_path(), QSettings::IniFormat).value("profiles/new/remote_host").toString(),
             QString("node-n"));
    // After the save no lock file is left, whoever had made it.
    QVERIFY(!QFile::exists(lock));
    // Reaps the holder when one was started; in the other rows it was never started.
    holder.waitForFinished(30000);
}

// The store keeps its copy of the file in the user's runtime folder; a
// cleaner of old files may remove it while a window stays open for days.
void tst_profile_store::private_copy_removed()
{
    write_settings(three_profiles);
    profile_store_t store;
    profile_t alpha;
    // Reading and then saving alpha makes the store create its rdc-settings-* folder in the
    // runtime folder.
    QVERIFY(store.profile("alpha", alpha));
    alpha.remote_commands = "first";
    QVERIFY(store.save_profile("alpha", alpha));
    const QDir runtime(_dir->filePath("runtime"));
    const QStringList copies = runtime.entryList({"rdc-settings-*"}, QDir::Dirs);
    QCOMPARE(copies.size(), 1);
    // Removed as a cleaner of old files would remove it.
    QVERIFY(QDir(runtime.filePath(copies.first())).removeRecursively());

    alpha.remote_commands = "second";
    // The save after the removal must still succeed and keep the other profiles and their values.
    QVERIFY2(store.save_profile("alpha", alpha), qPrintable(store.error()));
    QSettings file(settings_path(), QSettings::IniFormat);
    file.beginGroup("profiles");
    QCOMPARE(file.childGroups(), QStringList({"alpha", "beta", "gamma"}));
    QCOMPARE(file.value("alpha/remote_commands").toString(), QString("second"));
    QCOMPARE(file.value("gamma/hxd_path").toString(), QString("/opt/c"));
}

// Many plain profiles, so that a file is read in several pieces.
static QByteArray filler(const QByteArray& prefix, int count)
{
    // filler("f", 1) gives four lines: f0\host_path\1\host_name=gate0, f0\host_path\size=1,
    // f0\remote_host=node0 and f0\hxd_path=/opt/halvex/bin; the keys of a profile are not in
    // sorted order.
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = prefix + QByteArray::number(i);
        text += name + "\\host_path\\1\\host_name=gate" + QByteArray::number(i) + "\n" + name +
                "\\host_path\\size=1\n" + name + "\\remote_host=node" + QByteArray::number(i) + "\n" + name +
                "\\hxd_path=/opt/halvex/bin\n";
    }
    return text;
}

void tst_profile_store::read_as_qsettings_reads_it_data()
{
    QTest::addColumn<QByteArray>("content");

    // Values QSettings writes in its own way: quoted, escaped, as lists, in other scripts.
    QTemporaryDir dir;
    {
        // Written through QSettings itself, so the file holds QSettings' own quoting and escaping;
        // it is flushed when written goes out of scope at the end of the block.
        QSettings written(dir.filePath("tricky.ini"), QSettings::IniFormat);
        const QStringList values{"module load x11; source ~/.env",
                                 "a, b, c",
                                 "x=y",
                                 "  spaced  ",
                                 "say \"hi\"",
                                 "C:\\path\\to\\key",
                                 "two\nlines\ttab",
                                 QString::fromUtf8("n\u00f6de-\u65e5\u672c"),
                                 "#not a comment",
                                 ";nor this",
                                 "[not a section]",
                                 "trailing backslash\\",
                                 ""};
        // 3000 profiles: i=0 gives "café 0", i=11 gives "with=equals;11%", i=1 gives "cluster-1";
        // multiples of 7 take the first form before 11 is tested.
        for (int i = 0; i < 3000; ++i) {
            const QString name = i % 7 == 0   ? QString::fromUtf8("caf\u00e9 %1").arg(i)
                                 : i % 11 == 0 ? QString("with=equals;%1%").arg(i)
                                               : QString("cluster-%1").arg(i);
            written.beginGroup("profiles/" + name);
            // An array of one hop, so each profile also has host_path\size and one indexed entry.
            written.beginWriteArray("host_path", 1);
            written.setArrayIndex(0);
            written.setValue("host_name", "gate" + QString::number(i));
            written.setValue("commands", values[i % values.size()]);
            written.endArray();
            // Offset by 3 from the commands value, so one profile carries two different tricky
            // values.
            written.setValue("remote_host", values[(i + 3) % values.size()]);
            // A list value, which QSettings writes in its own list form.
            written.setValue("hxd_args", QStringList{values[i % values.size()], "second"});
            written.setValue("hxd_path", "/opt/halvex");
            written.endGroup();
        }
        written.setValue("MainWindow/last_profile", QString::fromUtf8("caf\u00e9 7"));
        written.setValue("MainWindow/pos", QPoint(12, 34));
        written.setValue("vncviewers/Mine/exe_path", "viewer; --opt=\"1\"");
    }
    // Read after the block has ended, when QSettings has written the whole file.
    QFile tricky(dir.filePath("tricky.ini"));
    QVERIFY(tricky.open(QIODevice::ReadOnly));
    QTest::newRow("written by QSettings") << tricky.readAll();

    // 4000 profiles; half ends just before f2000's first key, so each odd case lands in the middle
    // of the file.
    const QByteArray many = filler("f", 4000);
    const QByteArray half = many.left(many.indexOf("f2000\\"));
    const QByteArray rest = many.mid(half.size());
    QTest::newRow("a quote open over lines")
        << "[profiles]\n" + half + "q\\remote_host=\"node\none\"\nq\\hxd_path=/q\n" + rest;
    // A value ending in a backslash right before the line end.
    QTest::newRow("a line continued") << "[profiles]\n" + half + "c\\remote_host=node\\\nc\\hxd_path=/c\n" + rest;
    // The same profile in two [profiles] sections, with another section between them.
    QTest::newRow("a profile in two places")
        << QByteArray("[profiles]\ntwice\\remote_host=node-t\n") + many + "[MainWindow]\nlast_profile=twice\n"
               "[profiles]\ntwice\\hxd_path=/t\n";
    // Lines end in CR LF, with comments starting with ";" or "#" and blank lines.
    QTest::newRow("comments, blank lines, line feeds after returns")
        << QByteArray("; made by hand\r\n[profiles]\r\n\r\n# the first\r\n" + QByteArray(half).replace("\n", "\r\n") +
                      "; the rest\r\n" + QByteArray(rest).replace("\n", "\r\n") +
                      "[vncviewers]\r\nV\\exe_path=v\r\n");
    // A profile given its own [profiles/own] section between two parts of [profiles].
    QTest::newRow("sections of their own")
        << "[profiles]\n" + half + "[profiles/own]\nremote_host=node-o\nhxd_path=/o\n[profiles]\n" + rest;
    // Profile keys outside [profiles]: before any section and in [General].
    QTest::newRow("profiles among the general settings")
        << "general\\remote_host=node-g\n[profiles]\n" + many + "[General]\nprofiles\\g2\\remote_host=node-g2\n";
    // The first section name is written with a percent escape; the row's name says it is the same
    // section.
    QTest::newRow("the same section spelt otherwise") << "[%70rofiles]\n" + half + "[profiles]\n" + rest;
}

// However the file is laid out, the store reads what QSettings reads in it,
// on its first start and from its index.
void tst_profile_store::read_as_qsettings_reads_it()
{
    QFETCH(QByteArray, content);
    write_settings(content);

    // QSettings' own reading is the reference that the store is compared with.
    QSettings settings(settings_path(), QSettings::IniFormat);
    settings.beginGroup("profiles");
    const QStringList names = settings.childGroups();
    settings.endGroup();
    // Every row holds thousands of profiles, so the file is read in many pieces.
    QVERIFY(names.size() > 1000);
    settings.beginGroup("vncviewers");
    const QStringList viewers = settings.childGroups();
    settings.endGroup();

    // The first pass starts with no index and reads the file; the second reads the index the first
    // pass left.
    for (int start = 0; start < 2; ++start) {
        profile_store_t store;
        store.open();
        QCOMPARE(store.profile_names(), names);
        QCOMPARE(store.last_profile(), settings.value("MainWindow/last_profile").toString());
        // QSettings falls back to (200, 200) when no position is stored; the store must give the
        // same.
        QCOMPARE(store.window_pos(), settings.value("MainWindow/pos", QPoint(200, 200)).toPoint());
        QCOMPARE(store.viewer_names(), viewers);
        for (const QString& viewer : viewers)
            QCOMPARE(store.viewer(viewer).exe_path, settings.value("vncviewers/" + viewer + "/exe_path").toString());
        for (const QString& name : names) {
            profile_t expected;
            // read_profile on QSettings gives the expected profile for each name.
            QVERIFY(read_profile(settings, name, expected));
            profile_t read;
            QVERIFY2(store.profile(name, read), qPrintable(name));
            QVERIFY2(read == expected, qPrintable(name));
        }
    }
}

// Builds main with a QCoreApplication and no GUI, then runs every slot of the class.
QTEST_GUILESS_MAIN(tst_profile_store)
#include "tst_profile_store.moc"
