// VNC viewer definitions kept in the settings file.

#include "app/debug_log.h"
#include "app/user_messages.h"
#include "client/remote_client.h"
#include "settings/profile_store.h"

void remote_client_t::update_vncviewer_list()
{
    _vncviewer_list = _client_settings->viewer_names();
    debug_print("%s::%s   VncViewers found: %d\n", "remote_client_t", "update_vncviewer_list",
                int(_vncviewer_list.size()));
    for (const QString& name : std::as_const(_vncviewer_list))
        debug_print("%s::%s   vncviewer: %s\n", "remote_client_t", "update_vncviewer_list", L8(name));
}

void remote_client_t::write_default_vncviewers()
{
    // A failed write is reported, but the list is reloaded from the settings all the same.
    if (!_client_settings->write_default_viewers())
        show_critical("Settings Not Saved", _client_settings->error());
    update_vncviewer_list();
}

void remote_client_t::load_vncviewer_info(remote_data_t* data)
{
    debug_print("remote_client_t::load_vncviewer_info: _selected_vncviewer=%s \n", L8(_selected_vncviewer));
    // With no viewer chosen, the default definitions are written first, so that the default viewer
    // looked up below has a stored definition.
    if (_selected_vncviewer.isEmpty()) {
        write_default_vncviewers();
        _selected_vncviewer = profile_store_t::DEFAULT_VIEWER;
    }
    debug_print("remote_client_t::load_vncviewer_info loading: %s \n", L8(_selected_vncviewer));
    // Every field of the chosen definition is copied into the request the engine launches with.
    const viewer_definition_t viewer = _client_settings->viewer(_selected_vncviewer);
    data->_vncviewer_exe_path = viewer.exe_path;
    data->_vncviewer_listen_command_qualifer = viewer.listen_command_qualifer;
    data->_vncviewer_arguments = viewer.arguments;
    data->_vncviewer_port_number_index = viewer.port_number_index;
    data->_vncviewer_startup_script = viewer.startup_script;
    data->_vncviewer_termination_script = viewer.termination_script;
}
