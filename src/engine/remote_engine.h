#pragma once
// One debug session: finds a tunnel port, starts the local viewer in listen
// mode and the ssh hop chain that starts the product on the last host, and
// reports the end of the session.

#include "engine/chain_failures.h"
#include "process/hx_qt_process.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

class remote_data_t;

extern const char* const encoding_type_names[];
extern const int encoding_type_count;

class remote_engine_t : public QObject
{
    Q_OBJECT

public:
    static constexpr int FIRST_TUNNEL_PORT = 5501;
    static constexpr int TUNNEL_PORT_RANGE = 500;
    static constexpr int PORT_TRIES = 20;
    // Longest encoded batch option text the product's start command accepts.
    static constexpr int MAX_ENCODED_OPTIONS = 1023;

    remote_engine_t();
    ~remote_engine_t() override;

    void set_encoding_type(const QString& type);
    void launch(remote_data_t* data);

    QStringList build_ssh_hop_list(const QString& port, remote_data_t* data, bool include_commands);
    bool test_tcp_port(int port);
    static QString encode_special_characters(const QString& text);
    static QString command_separator(int hop_index);

    const QString& port_number() const { return _port_number; }
    // True while the port search runs its test chains (before the session's chain).
    bool testing_ports() const { return _testing_ports; }
    bool has_hop_commands() const { return _has_hop_commands; }
    // The viewer said that the product's desktop reached it.
    bool desktop_connected() const { return _connected; }

    // Why the session failed, when it did: shown to the user once the session
    // has ended. Empty for a session that ended as asked or was cancelled.
    QString failure_title() const { return _failure_title; }
    QString failure_text() const { return _failure_text; }
    // The failure is a connection lost under the session: the same launch may
    // well work at once.
    bool failure_is_lost() const { return _failure_lost; }

    // "hop 2 (gw22)", "the final host (node)": the launched chain's host that
    // ssh calls `host`, by its place; the name as it stands when none is.
    QString host_place(const QString& host) const;

signals:
    void session_exit();
    // A step of the launch, while the port search and the starts run.
    void launch_step(const QString& text, int step, int steps);
    // What the port tests, the chain and the viewer print, as it arrives.
    void output(const QByteArray& bytes);
    // A chain (a port test's or the session's) is about to start: its links
    // have not logged in yet.
    void chain_starting();
    // The user asked to launch the same session again, after it was lost.
    void launch_again();

public slots:
    void process_finished();
    // Ends a launch that is still waiting; the session ends without a failure.
    void cancel_launch();
    // Ends the launch, or the session, with this failure for the user.
    void abandon_launch(const QString& title, const QString& text);
    // A host of the chain asks the user something: until the answer is in, the
    // port test waits without a time limit. Calls nest.
    void hold_wait();
    void release_wait();
    // Types `bytes` into the chain's terminal (an answer for a later host).
    void write_to_chain(const QByteArray& bytes);
    // The running chain said that every link has logged in.
    void note_links_in();

private:
    enum class port_test_t { accepted, refused, chain_failed, cancelled };
    bool fields_stay_words(remote_data_t* data);
    bool search_tunnel_port(remote_data_t* data);
    port_test_t test_port(const QString& test_command);
    void give_up(const QString& title, const QString& text);
    void give_up(const failure_t& failure);
    void note_failure_of_ended_process();

    hx_qt_process_t _ssh_process;
    hx_qt_process_t _viewer_process;
    QString _port_number;
    bool _has_hop_commands = false;
    int _encoding_index = 0;
    bool _cancelled = false;
    // The viewer said that the product's desktop reached it.
    bool _connected = false;
    bool _grace_given = false;
    bool _waiting = false;
    bool _testing_ports = false;
    bool _session_started = false;
    bool _session_over = false;
    int _held = 0;
    QTimer* _wait_timer = nullptr;
    QString _failure_title;
    QString _failure_text;
    bool _failure_lost = false;
    // What the failures name: the chain and the product of the launch.
    chain_layout_t _layout;
    // Every link of the running chain has logged in.
    bool _links_in = false;
    port_search_t _search;
};
