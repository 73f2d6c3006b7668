// POSIX: SO_REUSEADDR lets a new server bind while the old one's
// connections linger in TIME_WAIT; a port in use by a listener stays
// refused.
#include "http/listen_socket.h"

namespace preview {

void set_listen_options(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
    acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
}

}  // namespace preview
