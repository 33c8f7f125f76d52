#pragma once
// The description of one debug session request: the hop chain, the product
// to start on the far end, the batch submission and the local viewer.

#include <QString>
#include <QVector>

enum product_code_t { PRODUCT_NONE = 0, PRODUCT_HALVEX = 1, PRODUCT_LUMORA = 2, PRODUCT_FORGELINE = 3 };
enum authentication_code_t { AUTH_USER_NAME = 0, AUTH_PUBLIC_KEY_FILE = 1, AUTH_OTHER_SSH_OPTIONS = 2 };

QString get_product_name(int code);
QString get_authentication_name(int code);

class data_object_t
{
public:
    virtual ~data_object_t();
};

class host_data_t : public data_object_t
{
public:
    QString _host_name;
    int _auth_type = AUTH_USER_NAME;
    QString _auth_value;
    QString _commands;
};

class remote_data_t : public data_object_t
{
public:
    remote_data_t();
    ~remote_data_t() override;

    void set_mrd_path(const QString& path);
    void complete_product_path();
    void set_batch_system(const QString& name);
    bool is_using_batch_system() const;
    void dump() const;

    // The profile the request was made from, for the messages about it; may be empty.
    QString _profile_name;
    int _product = PRODUCT_NONE;
    QVector<host_data_t> _host_list;
    QString _mrd_path;
    QString _mrd_arguments;
    QString _target_location;
    QString _target_arguments;
    QString _batch_system;
    QString _batch_submit_command;
    QString _batch_script;
    QString _batch_options;
    QString _vncviewer_exe_path;
    QString _vncviewer_listen_command_qualifer;
    QString _vncviewer_arguments;
    QString _vncviewer_port_number_index;
    QString _vncviewer_startup_script;
    QString _vncviewer_termination_script;

private:
    remote_data_t(const remote_data_t&) = delete;
    remote_data_t& operator=(const remote_data_t&) = delete;
};
