#pragma once

#include "cvn_testing/ChildProcess.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace wstest {

// python-websockets as the standard peer: "server" prints its port and echoes text, answers its pings' pongs, opens
// with "Connection: keep-alive, Upgrade", and on the path /fragments first sends one message in two fragments and
// one in five; "client PORT" talks for ten seconds with keep-alive pings carrying data and exits 0 when the
// connection never closed. "strict-server" (which prints its port) and "strict-client PORT" send nothing, check
// every frame as the library does (a frame it must refuse makes it close with 1002 or 1007), and once the
// connection has closed print "result " and, in JSON, the messages received and the close frames received and sent;
// a connection that does not close within 30 s prints "result timeout". Debian's python3, which has
// python3-websockets.
inline const char* kPythonWsPeer = R"PY(
import asyncio, json, sys
import websockets
from websockets.legacy.server import WebSocketServerProtocol

class ListedConnection(WebSocketServerProtocol):
    def write_http_response(self, status, headers, body=None):
        if "Connection" in headers:
            del headers["Connection"]
            headers["Connection"] = "keep-alive, Upgrade"
        super().write_http_response(status, headers, body)

async def handler(ws, path=None):
    path = path or ws.path
    if path == "/fragments":
        two = '<frame id="0" ack="0"><cmd n="two"/></frame>'
        five = '<frame id="0" ack="0"><cmd n="five"/><cmd n="' + "x" * 300 + '"/></frame>'
        await ws.send([two[:20], two[20:]])
        step = len(five) // 5 + 1
        await ws.send([five[i:i + step] for i in range(0, len(five), step)])
    async for message in ws:
        await ws.send(message)

async def serve():
    async with websockets.serve(handler, "127.0.0.1", 0, ping_interval=0.5, ping_timeout=1,
                                create_protocol=ListedConnection) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.sleep(120)

async def client(port):
    loop = asyncio.get_running_loop()
    async with websockets.connect("ws://127.0.0.1:%d/chat" % port, ping_interval=0.5, ping_timeout=1) as ws:
        end = loop.time() + 10
        n = 0
        while loop.time() < end:
            await ws.send("m%d" % n)
            echo = await asyncio.wait_for(ws.recv(), 2)
            assert echo == "m%d" % n, echo
            n += 1
            await asyncio.sleep(0.2)
        print("ok", n, flush=True)

async def collect(ws):
    received = []
    try:
        async for message in ws:
            received.append(message if isinstance(message, str) else "bin:" + message.hex())
    except websockets.exceptions.ConnectionClosed:
        pass
    await ws.wait_closed()
    close = lambda c: [c.code, c.reason] if c else None
    print("result " + json.dumps({"received": received, "rcvd": close(ws.close_rcvd), "sent": close(ws.close_sent)}),
          flush=True)

async def strict_server():
    done = asyncio.Event()
    async def handler(ws, path=None):
        await collect(ws)
        done.set()
    async with websockets.serve(handler, "127.0.0.1", 0, ping_interval=None) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        try:
            await asyncio.wait_for(done.wait(), 30)
        except asyncio.TimeoutError:
            print("result timeout", flush=True)

async def strict_client(port):
    async with websockets.connect("ws://127.0.0.1:%d/strict" % port, ping_interval=None) as ws:
        try:
            await asyncio.wait_for(collect(ws), 30)
        except asyncio.TimeoutError:
            print("result timeout", flush=True)

if sys.argv[1] == "server":
    asyncio.run(serve())
elif sys.argv[1] == "strict-server":
    asyncio.run(strict_server())
elif sys.argv[1] == "strict-client":
    asyncio.run(strict_client(int(sys.argv[2])))
else:
    asyncio.run(client(int(sys.argv[2])))
)PY";

inline std::string pythonWithWebsockets() {
    return std::ifstream("/usr/bin/python3").good() ? "/usr/bin/python3" : "python3";
}

// Whether python-websockets can be imported; tests skip without it.
inline bool pythonWebsocketsInstalled() {
    cvn::testing::ChildProcess probe;
    return probe.start({pythonWithWebsockets(), "-c", "import websockets"}) &&
           probe.wait(std::chrono::seconds(20)) == 0;
}

// Starts the peer in the given role; out receives what it prints.
inline bool startPythonPeer(cvn::testing::ChildProcess& child, const std::string& script, const std::string& out,
                            const std::vector<std::string>& args) {
    std::ofstream(script) << kPythonWsPeer;
    std::vector<std::string> argv = {pythonWithWebsockets(), script};
    argv.insert(argv.end(), args.begin(), args.end());
    return child.start(argv, out);
}

// The port the server peer printed, 0 when it printed none within the bound.
inline uint16_t pythonServerPort(const std::string& out, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        std::stringstream lines(cvn::testing::readFile(out));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                return uint16_t(std::stoi(line));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

}  // namespace wstest
