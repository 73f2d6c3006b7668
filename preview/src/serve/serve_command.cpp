// glintwork-preview --serve: its flags, the signals that stop it, and what
// it tells the user about where the page is.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>

#include "CLI/CLI.hpp"
#include "common/errors.h"
#include "io/model_formats.h"
#include "scene/mesh.h"
#include "options/options.h"
#include "serve/server.h"

namespace preview {

namespace fs = std::filesystem;

int serve(int argc, char** argv) {
    ServerConfig config;
    CLI::App app("Serves a live preview page on this machine.", "glintwork-preview --serve");
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    bool serve_flag = false;
    std::string port = "8470", threads = "0";
    app.add_flag("--serve", serve_flag, "Serve the page");
    app.add_option("--port", port, "Port (default 8470; 0: any free port)")->type_name("INT");
    app.add_option("--bind", config.bind, "Address to listen on (default 127.0.0.1)")->type_name("ADDRESS");
    app.add_option("--env-dir", config.env_dir, "Folder whose .hdr and .exr files the page offers")->type_name("DIR");
    app.add_option("--mesh-dir", config.mesh_dir, "Folder whose models (" + model_extensions_text() + ") the page offers")
        ->type_name("DIR");
    std::string mesh_memory;
    app.add_option("--mesh-memory", mesh_memory, mesh_memory_help())->type_name("GIB");
    app.add_option("--library", config.library, "Shader library file")->type_name("FILE");
    app.add_option("--threads", threads, "Threads per render (default: all cores)")->type_name("INT");
    return exit_status([&] {
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            std::cout << app.help();
            return 0;
        } catch (const CLI::ParseError& e) {
            throw UsageError(std::string(e.what()) + " (see --serve --help)");
        }
        if (app.count("--mesh-memory") > 0) set_model_reader_memory(parse_mesh_memory(mesh_memory));
        // An IPv6 address as a URL writes it, [::1], or bare, ::1.
        if (config.bind.size() > 2 && config.bind.front() == '[' && config.bind.back() == ']')
            config.bind = config.bind.substr(1, config.bind.size() - 2);
        RenderSettings check;
        if (threads != "0") set_render_setting(&check, "threads", threads);
        config.threads = threads == "0" ? 0 : check.threads;
        long long p = 0;
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
            (p = atoll(port.c_str())) > 65535)
            throw UsageError("--port: '" + port + "' is not a port number (0 to 65535)");
        config.port = static_cast<int>(p);
        std::error_code error;
        if (!config.env_dir.empty() && !fs::is_directory(config.env_dir, error))
            throw UsageError("--env-dir: " + config.env_dir + ": not a folder");
        if (!config.mesh_dir.empty() && !fs::is_directory(config.mesh_dir, error))
            throw UsageError("--mesh-dir: " + config.mesh_dir + ": not a folder");

#ifdef SIGPIPE
        signal(SIGPIPE, SIG_IGN);  // a client gone is an error of its write, not the end of the server
#endif
        PreviewServer server(config);
        int bound = server.bind();
        // Ctrl-C (SIGINT), SIGTERM and, on Windows, Ctrl-Break (SIGBREAK) stop
        // the server, from a thread of their own rather than a handler; taken
        // from before the address is printed, so a script that stops it at
        // once still sees it end cleanly.
        boost::asio::io_context signals_io;
        boost::asio::signal_set signals(signals_io, SIGINT, SIGTERM);
#ifdef SIGBREAK
        signals.add(SIGBREAK);
#endif
        signals.async_wait([&](const boost::system::error_code& error, int) {
            if (!error) server.stop();
        });
        std::thread waiter([&] { signals_io.run(); });
        boost::system::error_code not_numeric;
        boost::asio::ip::address address = boost::asio::ip::make_address(config.bind, not_numeric);
        bool loopback = config.bind == "localhost" || (!not_numeric && address.is_loopback());
        if (!loopback)
            fprintf(stderr,
                    "glintwork-preview: warning: listening on %s: other machines can reach this "
                    "server and make it render\n",
                    config.bind.c_str());
        std::string shown = config.bind.find(':') != std::string::npos ? "[" + config.bind + "]" : config.bind;
        if (is_wildcard(config.bind))
            printf("glintwork-preview: listening on all interfaces, port %d; open http://127.0.0.1:%d/ here, "
                   "or this machine's address and port %d from another (Ctrl-C stops)\n",
                   bound, bound, bound);
        else
            printf("glintwork-preview: serving http://%s:%d/ (Ctrl-C stops)\n", shown.c_str(), bound);
        fflush(stdout);
        server.run();
        // run() ends through a signal, or when the socket fails.
        signals.cancel();
        waiter.join();
        fprintf(stderr, "glintwork-preview: stopped\n");
        return 0;
    });
}

}  // namespace preview
