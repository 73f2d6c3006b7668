// glintwork-preview --serve: a local web page for live look development.
// It renders through the same code as the command line and validates every
// value with the command line's checks and messages.
#ifndef GLINTWORK_PREVIEW_SERVER_H
#define GLINTWORK_PREVIEW_SERVER_H

#include <memory>
#include <string>

namespace preview {

struct ServerConfig {
    std::string bind = "127.0.0.1";
    int port = 8470;  // 0: any free port
    std::string env_dir;
    std::string mesh_dir;  // models the page offers by name
    std::string library;  // default: the one beside the program
    int threads = 0;      // per render; 0: all cores
    int max_renders = 3;  // at once; beyond that, 503
    int time_limit_seconds = 120;
};

class PreviewServer {
public:
    // Loads the shader library; throws UsageError naming the flag.
    explicit PreviewServer(const ServerConfig& config);
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    // Binds the socket and returns the port; throws UsageError naming --bind
    // or --port.
    int bind();
    // Serves until stop(); renders in flight are cancelled.
    void run();
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// An address that listens on every interface: no one address to open.
inline bool is_wildcard(const std::string& bind) { return bind == "0.0.0.0" || bind == "::" || bind == "[::]"; }

// The --serve command line; returns the exit status.
int serve(int argc, char** argv);

}  // namespace preview

#endif
