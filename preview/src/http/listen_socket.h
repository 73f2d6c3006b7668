// The listening socket's options, which differ by system.
#ifndef GLINTWORK_PREVIEW_LISTEN_SOCKET_H
#define GLINTWORK_PREVIEW_LISTEN_SOCKET_H

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace preview {

// Before bind: a server started again at once finds its port free, and no
// other program can take the port while the server holds it.
void set_listen_options(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

}  // namespace preview

#endif
