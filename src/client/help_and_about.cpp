// The help menu: the help viewer and the about box.

#include "app/debug_log.h"
#include "client/remote_client.h"

#include <cstdio>

void remote_client_t::handle_help_help_clicked() {}

void remote_client_t::handle_assistant_error(QString message)
{
    printf("%s\n", L8(message));
}

void remote_client_t::handle_help_about_clicked() {}
