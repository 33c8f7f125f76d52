#include "engine/remote_engine.h"

#include "app/debug_log.h"
#include "engine/field_checks.h"
#include "app/user_messages.h"
#include "common/chain_words.h"
#include "session/remote_data.h"

#include <QEventLoop>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QRegularExpression>
#include <cstring>
#include <QHostAddress>
#include <QTcpServer>

static const char CLASS_NAME[] = "remote_engine_t";
static const char VIEWER_PROGRAM[] = "vavirizodovozedadudav.exe";
static const char FORWARD_FAILED[] = "remote port forwarding failed for listen port";
static const char DESKTOP_CONNECTED[] = RDC_DESKTOP_CONNECTED;
static const int PORT_TEST_MSECS = 30000;
static const int REFUSED_CHAIN_ENDS_MSECS = 5000;

const char* const encoding_type_names[] = {"none", "Tight", "HexTile", "Zlib", "CopyRect", "CoRRE", "RRE", "Raw"};
const int encoding_type_count = int(sizeof(encoding_type_names) / sizeof(encoding_type_names[0]));
static const int DEFAULT_VIEWER_ENCODING = 3; // "Zlib"

static const int FAILURE_LINES = 15;
static const int CHAIN_GRACE_MSECS = 500;

remote_engine_t::remote_engine_t()
{
    // Everything the chain and the viewer print reaches the session's output.
    connect(&_ssh_process, &hx_qt_process_t::output_received, this, &remote_engine_t::output);
    connect(&_viewer_process, &hx_qt_process_t::output_received, this, &remote_engine_t::output);
    connect(&_viewer_process, &hx_qt_process_t::output_received, this, [this](const QByteArray& bytes) {
        if (bytes.contains(DESKTOP_CONNECTED))
            _connected = true;
    });
    connect(this, &remote_engine_t::chain_starting, this, [this] { _links_in = false; });
}

remote_engine_t::~remote_engine_t()
{
    debug_print("%s::%s\n", CLASS_NAME, "~remote_engine_t");
    disconnect(&_ssh_process, SIGNAL(process_finished()), this, SLOT(process_finished()));
    disconnect(&_viewer_process, SIGNAL(process_finished()), this, SLOT(process_finished()));
    _ssh_process.kill();
}

void remote_engine_t::set_encoding_type(const QString& type)
{
    debug_print("%s::%s\n", CLASS_NAME, "set_encoding_type");
    for (int i = 0; i < encoding_type_count; ++i) {
        if (type == QLatin1String(encoding_type_names[i])) {
            _encoding_index = i;
            debug_print("%s::%s - encoding type set to %s\n", CLASS_NAME, "set_encoding_type", L8(type));
            return;
        }
    }
    debug_print("%s::%s - Invalid coding type %s, encoding type not set.\n", CLASS_NAME, "set_encoding_type",
                L8(type));
    _encoding_index = 0;
}

void remote_engine_t::process_finished()
{
    debug_print("%s::%s\n", CLASS_NAME, "process_finished");
    if (_session_over)
        return;
    // The viewer went first while the chain still runs: a chain on its way out
    // with a reason (a link that stopped answering closes the desktop's
    // connection first) is given a moment to say it.
    if (_failure_title.isEmpty() && _session_started && _viewer_process.has_ended() &&
        !_ssh_process.has_ended() && !_grace_given) {
        _grace_given = true;
        QTimer::singleShot(CHAIN_GRACE_MSECS, this, &remote_engine_t::process_finished);
        return;
    }
    _session_over = true;
    disconnect(&_ssh_process, SIGNAL(process_finished()), this, SLOT(process_finished()));
    disconnect(&_viewer_process, SIGNAL(process_finished()), this, SLOT(process_finished()));
    if (_failure_title.isEmpty())
        note_failure_of_ended_process();
    _ssh_process.kill();
    // Told once the session is over, never while it still shows as running; by
    // then we may be on our way out.
    const QString title = _failure_title;
    const QString text = _failure_text;
    const bool lost = _failure_lost;
    const QPointer<remote_engine_t> alive(this);
    emit session_exit();
    if (title.isEmpty())
        return;
    if (!lost) {
        show_critical(title, text);
        return;
    }
    if (offer_launch_again(title, text) && alive)
        emit launch_again();
}

// A session whose chain or viewer ended by itself with a failure ends with the
// reason: the last lines that program printed.
void remote_engine_t::note_failure_of_ended_process()
{
    if (_viewer_process.ended_with_error()) {
        _failure_title = QStringLiteral("VNC Viewer Ended");
        _failure_text = QStringLiteral("The VNC viewer ended with an error. Its last lines:\n\n%1\n\n(exit code %2)")
                            .arg(_viewer_process.last_lines(FAILURE_LINES),
                                 QString::number(_viewer_process.exit_code()));
    } else if (_ssh_process.ended_with_error() ||
               (_session_started && _ssh_process.has_ended() && !_viewer_process.has_ended() && !_connected)) {
        chain_end_t end;
        end.exit_code = _ssh_process.ended_with_error() ? _ssh_process.exit_code() : 0;
        end.last_lines = _ssh_process.last_lines(FAILURE_LINES);
        end.links_in = _links_in;
        const failure_t failure = describe_chain_end(_layout, end);
        _failure_title = failure.title;
        _failure_text = failure.text;
        _failure_lost = failure.lost;
    }
}

void remote_engine_t::cancel_launch()
{
    debug_print("%s::%s\n", CLASS_NAME, "cancel_launch");
    _cancelled = true;
    // The session's chain is up but still setting up its hosts (a later host
    // asked something): it ends as though it had ended by itself, once the
    // caller is done.
    if (_session_started)
        QMetaObject::invokeMethod(this, &remote_engine_t::process_finished, Qt::QueuedConnection);
}

void remote_engine_t::abandon_launch(const QString& title, const QString& text)
{
    debug_print("%s::%s - %s\n", CLASS_NAME, "abandon_launch", L8(title));
    if (!_failure_title.isEmpty())
        return;
    _failure_title = title;
    _failure_text = text;
    _cancelled = true;
    // A running session ends once the caller is done with its output.
    if (_session_started)
        QMetaObject::invokeMethod(this, &remote_engine_t::process_finished, Qt::QueuedConnection);
}

void remote_engine_t::hold_wait()
{
    ++_held;
    if (_wait_timer)
        _wait_timer->stop();
}

void remote_engine_t::release_wait()
{
    if (_held > 0 && --_held == 0 && _wait_timer)
        _wait_timer->start(PORT_TEST_MSECS);
}

void remote_engine_t::write_to_chain(const QByteArray& bytes)
{
    _ssh_process.write_input(bytes);
}

void remote_engine_t::note_links_in()
{
    _links_in = true;
}

QString remote_engine_t::host_place(const QString& host) const
{
    return ::host_place(_layout, host);
}

QString remote_engine_t::command_separator(int hop_index)
{
    // Each further pair of hops nests the commands one quoting level deeper:
    // 0, 3, 15, 63, ... backslashes (k -> 4k + 3).
    int backslashes = 0;
    for (int level = hop_index / 2; level > 0; --level)
        backslashes = 4 * backslashes + 3;
    const QString half = QString(backslashes, '\\') + '&';
    return half + half;
}

QStringList remote_engine_t::build_ssh_hop_list(const QString& port, remote_data_t* data, bool include_commands)
{
    for (const host_data_t& hop : data->_host_list) {
        if (!hop._commands.isEmpty()) {
            _has_hop_commands = true;
            break;
        }
    }

    QStringList list;
    const int n = data->_host_list.size();
    for (int i = 0; i < n; ++i) {
        const host_data_t& hop = data->_host_list.at(i);
        list << (i == 0 ? QStringLiteral("plinkw.exe") : QStringLiteral("ssh"));
        if (i < n - 1)
            list << QStringLiteral("-t ");
        if (hop._auth_type == AUTH_USER_NAME)
            list << QStringLiteral("-l");
        else if (hop._auth_type == AUTH_PUBLIC_KEY_FILE)
            list << QStringLiteral("-i");
        list << (hop._auth_type == AUTH_PUBLIC_KEY_FILE ? key_file_item(hop._auth_value, i) : hop._auth_value)
             << QStringLiteral("-R") << port + ":localhost:" + port << hop._host_name;

        if (include_commands) {
            if (_has_hop_commands)
                list << (i == 0 ? QStringLiteral("\" ") : QStringLiteral("\"\"\"\""));
            if (!hop._commands.isEmpty()) {
                const QString separator = command_separator(i);
                QString commands = hop._commands;
                commands.replace(',', separator);
                list << commands << separator;
            }
        }
    }

    debug_print("%s::%s - ssh command: %s\n", CLASS_NAME, "build_ssh_hop_list", L8(list.join(' ')));
    return list;
}

bool remote_engine_t::test_tcp_port(int port)
{
    debug_print("%s::%s - trying %d\n", CLASS_NAME, "test_tcp_port", port);
    QTcpServer server;
    if (!server.listen(QHostAddress::Any, quint16(port)))
        return false;
    server.close();
    return true;
}

QString remote_engine_t::encode_special_characters(const QString& text)
{
    static const char special[] = "-\"'$ <>";
    const QByteArray local = text.toLocal8Bit();
    QByteArray encoded;
    for (const char c : local) {
        if (c != '\0' && strchr(special, c))
            encoded += '^' + QByteArray::number(int(c)) + '%';
        else
            encoded += c;
    }
    return QString::fromLocal8Bit(encoded);
}

void remote_engine_t::give_up(const QString& title, const QString& text)
{
    _failure_title = title;
    _failure_text = text;
    process_finished();
}

void remote_engine_t::give_up(const failure_t& failure)
{
    _failure_lost = failure.lost;
    give_up(failure.title, failure.text);
}

// Candidate ports come from a generator of this process's own, seeded from the
// system's entropy: launches started together, here or in another client on
// this machine, do not try the same ports.
static int draw_candidate_port()
{
    static QRandomGenerator generator = QRandomGenerator::securelySeeded();
    return remote_engine_t::FIRST_TUNNEL_PORT + int(generator.bounded(remote_engine_t::TUNNEL_PORT_RANGE));
}

// Runs the test chain for one candidate and judges it on everything the chain
// prints until it ends (it only runs "exit" on the last host) or the wait runs
// out: any host may refuse the forwarding, and the later ones speak after
// whatever the hosts before them printed (warnings, banners). A chain that
// ends with an error of its own was not stopped by the port: it cannot be set
// up at all. The window is served meanwhile.
remote_engine_t::port_test_t remote_engine_t::test_port(const QString& test_command)
{
    const QByteArray failure(FORWARD_FAILED);
    bool refused = false;
    QEventLoop wait;
    QByteArray carried; // the end of the previous piece, for a text cut in two
    const QMetaObject::Connection watch =
        connect(&_ssh_process, &hx_qt_process_t::output_received, this, [&](const QByteArray& bytes) {
            const QByteArray text = carried + bytes;
            const bool refused_before = refused;
            refused = refused || text.contains(failure);
            carried = text.right(failure.size() - 1);
            // The chain ends by itself once the refusal is out, and tidies up
            // on its way; it is given a moment for that.
            if (refused && !refused_before)
                QTimer::singleShot(REFUSED_CHAIN_ENDS_MSECS, &wait, &QEventLoop::quit);
        });
    const QMetaObject::Connection ended =
        connect(&_ssh_process, &hx_qt_process_t::process_finished, &wait, &QEventLoop::quit);
    QTimer out_of_time;
    out_of_time.setSingleShot(true);
    connect(&out_of_time, &QTimer::timeout, &wait, &QEventLoop::quit);
    QTimer cancel_check;
    connect(&cancel_check, &QTimer::timeout, &wait, [&] {
        if (_cancelled)
            wait.quit();
    });

    _ssh_process.set_working_directory(EXECUTABLE_PATH);
    emit chain_starting();
    if (_ssh_process.execute(test_command, QStringList(), QStringLiteral("ssh test")) &&
        _ssh_process.update_state() != QProcess::NotRunning && !_cancelled) {
        _wait_timer = &out_of_time;
        if (_held == 0)
            out_of_time.start(PORT_TEST_MSECS);
        cancel_check.start(50);
        _waiting = true;
        wait.exec();
        _waiting = false;
        _wait_timer = nullptr;
    }
    const QStringList messages = _ssh_process.message_buffer();
    const bool chain_failed = !refused && _ssh_process.ended_with_error();
    _ssh_process.kill();
    disconnect(watch);
    disconnect(ended);

    const QString text = messages.join('\n');
    debug_print("%s::%s - \"ssh test\" message: %s\n", CLASS_NAME, "launch", L8(text));
    if (refused) {
        debug_print("%s::%s - \"ssh test\" failed: %s\n", CLASS_NAME, "launch", L8(text));
        note_port_test(messages.join(QString()), &_search);
    }
    if (_cancelled)
        return port_test_t::cancelled;
    if (refused)
        return port_test_t::refused;
    return chain_failed ? port_test_t::chain_failed : port_test_t::accepted;
}

bool remote_engine_t::search_tunnel_port(remote_data_t* data)
{
    _search = port_search_t();
    _search.tries = PORT_TRIES;
    for (int attempt = 0; attempt < PORT_TRIES; ++attempt) {
        const int port = draw_candidate_port();
        if (!test_tcp_port(port)) {
            ++_search.busy_here;
            continue;
        }

        _port_number = QString::number(port);
        emit launch_step(QStringLiteral("Testing port %1 on %2, try %3 of %4...")
                             .arg(port)
                             .arg(data->_host_list.isEmpty() ? QString() : data->_host_list.last()._host_name)
                             .arg(attempt + 1)
                             .arg(PORT_TRIES),
                         attempt, PORT_TRIES + 2);
        const QStringList hops = build_ssh_hop_list(_port_number, data, false);
        qputenv(RDC_LAST_TRY_VARIABLE, attempt + 1 == PORT_TRIES ? "1" : "0");
        const QString test_command =
            "cmd.exe /C start \"testing for valid ports\" /WAIT " + hops.join(' ') + " exit";
        switch (test_port(test_command)) {
        case port_test_t::accepted:
            return true;
        case port_test_t::refused:
            continue;
        case port_test_t::cancelled:
            process_finished();
            return false;
        case port_test_t::chain_failed: {
            chain_end_t end;
            end.port_test = true;
            end.exit_code = _ssh_process.exit_code();
            end.last_lines = _ssh_process.last_lines(FAILURE_LINES);
            end.links_in = _links_in;
            give_up(describe_chain_end(_layout, end));
            return false;
        }
        }
    }

    give_up(QStringLiteral("Could not connect through tunneling"), describe_port_search(_layout, _search));
    return false;
}

// Each field must reach its program as what it says (see field_checks.h).
bool remote_engine_t::fields_stay_words(remote_data_t* data)
{
    const field_problem_t problem = check_request_fields(*data, field_check_t::launch);
    if (problem.title.isEmpty())
        return true;
    give_up(problem.title, problem.text);
    return false;
}

void remote_engine_t::launch(remote_data_t* data)
{
    debug_print("%s::%s\n", CLASS_NAME, "launch");
    _has_hop_commands = false;
    _layout = layout_of(*data);

    if (data->_vncviewer_exe_path.isEmpty() && data->_vncviewer_startup_script.isEmpty()) {
        give_up(QStringLiteral("VNC Viewer not defined"),
                QStringLiteral("A VNC viewer is not defined, please add a vncviewer to the configuration file."));
        return;
    }

    if (!fields_stay_words(data))
        return;

    QString encoded_options;
    if (data->is_using_batch_system() && !data->_batch_options.isEmpty())
        encoded_options = encode_special_characters(data->_batch_options);

    if (_ssh_process.update_state() != QProcess::NotRunning)
        _ssh_process.kill();

    // The programs of this launch know each other by this name.
    qputenv(RDC_LAUNCH_VARIABLE, QByteArray::number(QRandomGenerator::securelySeeded().generate64(), 16)
                                     .rightJustified(16, '0'));
    _testing_ports = true;
    // A launch that gives up ends the session, and whoever owns us may let us
    // go while the user reads why.
    const QPointer<remote_engine_t> alive(this);
    const bool found = search_tunnel_port(data);
    if (!alive)
        return;
    _testing_ports = false;
    if (!found)
        return;

    const QString encoding = QLatin1String(
        encoding_type_names[_encoding_index != 0 ? _encoding_index : DEFAULT_VIEWER_ENCODING]);
    const QStringList viewer_arguments{"/listen", _port_number, "/encoding", encoding};
    emit launch_step(QStringLiteral("Starting the VNC viewer on port %1...").arg(_port_number), PORT_TRIES,
                     PORT_TRIES + 2);
    if (_viewer_process.update_state() == QProcess::NotRunning) {
        _viewer_process.set_working_directory(EXECUTABLE_PATH);
        if (!_viewer_process.execute(QLatin1String(VIEWER_PROGRAM), viewer_arguments, QString())) {
            give_up(QStringLiteral("VNC Viewer not started"),
                    QStringLiteral("The VNC viewer could not be started:\n%1")
                        .arg(_viewer_process.last_lines(FAILURE_LINES)));
            return;
        }
    }

    const QStringList hops = build_ssh_hop_list(_port_number, data, true);
    const QString product_command = hops.join(' ') + " " + data->_mrd_path + " " + data->_mrd_arguments + " " +
                                    " -desktop " + _port_number;

    QStringList items{"/K", "start", "/WAIT", product_command};
    if (data->is_using_batch_system()) {
        items << " -bq_subcmd " << data->_batch_submit_command << " -bq_script " << data->_batch_script;
        if (!data->_batch_options.isEmpty())
            items << " -bq_subqual " << encoded_options;
    }
    if (!data->_target_location.isEmpty())
        items << data->_target_location;
    if (!data->_target_arguments.isEmpty())
        items << "-a" << data->_target_arguments;
    if (_has_hop_commands) {
        for (int i = 0; i < data->_host_list.size() - 1; ++i)
            items << " \"\"\"\" ";
        items << " \"";
    }

    _ssh_process.set_dependent_process(&_viewer_process);

    const QString session_command = "cmd.exe " + items.join(' ');
    emit launch_step(QStringLiteral("Starting the ssh chain and the product..."), PORT_TRIES + 1, PORT_TRIES + 2);
    _ssh_process.set_working_directory(EXECUTABLE_PATH);
    emit chain_starting();
    if (!_ssh_process.execute(session_command, QStringList(), QStringLiteral("plinked cmd: "))) {
        _viewer_process.kill();
        give_up(QStringLiteral("Session not started"),
                QStringLiteral("The ssh chain could not be started:\n%1").arg(_ssh_process.last_lines(FAILURE_LINES)));
        return;
    }

    connect(&_viewer_process, SIGNAL(process_finished()), this, SLOT(process_finished()));
    connect(&_ssh_process, SIGNAL(process_finished()), this, SLOT(process_finished()));
    _session_started = true;
    // One of them may have ended already, before anyone listened (a busy
    // machine, a viewer that fails at once): the session is over then too.
    if (_viewer_process.has_ended() || _ssh_process.has_ended())
        QMetaObject::invokeMethod(this, &remote_engine_t::process_finished, Qt::QueuedConnection);
}
