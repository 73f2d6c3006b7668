// Windows: SO_REUSEADDR would let another socket bind the port the server
// listens on and take its connections. SO_EXCLUSIVEADDRUSE keeps the port
// the server's alone; Windows binds a port whose old connections linger in
// TIME_WAIT without any option.
#include "http/listen_socket.h"

#include <boost/asio/detail/socket_option.hpp>

namespace preview {

void set_listen_options(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
    using exclusive = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    acceptor.set_option(exclusive(true), ec);
}

}  // namespace preview
