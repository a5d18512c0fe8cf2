// `brivane serve`: the hosted service as a set of processes.
//
// The parent process checks everything that can be wrong before serving
// (options, DATA_DIR, users file, certificate, secret), opens the listening
// socket, makes the tables the workers share (shared_tables.h) and the
// session key, then forks the workers. Each worker is a process with its
// own copy of the library's process-wide state (index engine, server
// state), which is not for two threads at once: the worker accepts on the
// one listening socket it inherited (the kernel hands each connection to
// one of the workers waiting in accept), reads and writes connections on a
// few threads, and answers one request at a time (service_core.h).
//
// The parent then only watches: a worker that ends is started again (after
// a second when it lived less than a second, so a worker that cannot start
// does not spin); SIGTERM or SIGINT sends SIGTERM to every worker, each
// finishes the requests under way and ends, and after 10 seconds the ones
// still there are killed. A worker whose parent dies gets SIGTERM.
#pragma once

#include "service/service_call.h"

namespace brivane::service {

// Runs `brivane serve` with argv[1..argc) (argv[0] is the command name);
// the exit status. `answerer` answers the request documents; without one
// the service refuses to start.
int serve_command(int argc, char** argv, const Answerer& answerer);

}  // namespace brivane::service
