#pragma once
// One stored profile: the hop chain, the final host and one block of settings
// per product. Every key a profile is stored under is declared once, in
// profile.cpp, with its type and default; that table reads, writes and copies
// profiles.

#include "engine/field_checks.h"

#include <QString>
#include <QVector>

class QSettings;

struct profile_hop_t
{
    QString host_name;
    int auth_type = 0;
    QString auth_value;
    QString commands;
    // Older layout only: read and copied, never written by a save.
    QString username;

    bool operator==(const profile_hop_t& other) const;
    bool operator!=(const profile_hop_t& other) const { return !(*this == other); }
};

struct product_settings_t
{
    QString path;
    QString args;
    QString exe;
    QString exe_args;
    // "0" or empty: no batch system.
    QString batch_name;
    QString batch_cmd;
    QString batch_script;
    QString batch_options;

    bool operator==(const product_settings_t& other) const;
    bool operator!=(const product_settings_t& other) const { return !(*this == other); }
};

struct profile_t
{
    QVector<profile_hop_t> hops;
    int product_tab = 0;
    QString remote_host;
    int remote_auth_type = 0;
    QString remote_auth_value;
    QString remote_commands;
    // Older layout only: the final host's user name.
    QString remote_username;
    product_settings_t halvex;
    product_settings_t lumora;
    // Only the path and the arguments are kept for this product.
    product_settings_t forgeline;

    bool operator==(const profile_t& other) const;
    bool operator!=(const profile_t& other) const { return !(*this == other); }
};

// A chain longer than this is no real chain: a damaged file.
constexpr int MAX_PROFILE_HOPS = 64;

// How a profile is put into a settings file.
enum class profile_write_t {
    // A save from the window: the old hops are removed first, no hop array when
    // there are no hops, and the keys of the older layout are not written.
    save,
    // A copy between files: every key, the older layout's included, and the hop
    // array even when it is empty.
    copy,
};

// Reads profile `name` from the "profiles" group of `settings` into `profile`.
// A missing key takes its default. Returns false (and says why in `error`) for
// a hop count no chain can have (negative, or beyond MAX_PROFILE_HOPS);
// `profile` is then left with no hops.
bool read_profile(QSettings& settings, const QString& name, profile_t& profile, QString* error = nullptr);
void write_profile(QSettings& settings, const QString& name, const profile_t& profile, profile_write_t how);
// Writes the keys in which `wanted` differs from `stored` (what the settings hold
// for the profile now) and leaves every other key as it is. The hops are one
// value: when they differ they are written whole, as a save writes them.
void write_profile_changes(QSettings& settings, const QString& name, const profile_t& stored, const profile_t& wanted);
// `onto` with every value that `after` changed from `before`, key by key; the
// hops count as one value.
profile_t merge_profile_changes(const profile_t& before, const profile_t& after, const profile_t& onto);

class QDataStream;
QDataStream& operator<<(QDataStream& out, const profile_t& profile);
QDataStream& operator>>(QDataStream& in, profile_t& profile);

class remote_data_t;
// The session request for one product of the profile `name`: its hops followed
// by the final host, the product's path, arguments, program to debug and,
// unless no batch system is chosen, its batch submission.
remote_data_t* make_session_request(const profile_t& profile, int product, const QString& name);

// The first field of the profile `name` that a launch of the products the
// window offers would refuse, by the rules a launch follows (see
// field_checks.h); what is only missing yet is not a problem here. An empty
// title when there is none.
field_problem_t check_profile_fields(const QString& name, const profile_t& profile);
// The batch system a product block names, or "" for none.
QString chosen_batch_system(const product_settings_t& product);
