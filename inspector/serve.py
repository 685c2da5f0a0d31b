#!/usr/bin/env python3
"""Serves the inspector page on 127.0.0.1: inspector/ at /, the bundled samples at /samples/,
and an optional stream file at /stream/NAME. Prints the page's address, then serves until
stopped.

    python3 inspector/serve.py [--port N] [STREAM]
"""
import argparse
import functools
import http.server
import os
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(os.path.dirname(HERE), "samples")


class Handler(http.server.SimpleHTTPRequestHandler):
    stream = None  # (name, path) of the stream given on the command line

    def translate_path(self, path):
        route = urllib.parse.unquote(urllib.parse.urlsplit(path).path)
        if self.stream and route == "/stream/" + self.stream[0]:
            return self.stream[1]
        if route.startswith("/samples/"):
            name = os.path.basename(route)
            return os.path.join(SAMPLES, name) if name else SAMPLES
        return super().translate_path(path)

    def end_headers(self):
        # The module and scripts change with every build; never serve a stale copy.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8263)
    parser.add_argument("stream", nargs="?")
    args = parser.parse_args()
    query = ""
    if args.stream:
        path = os.path.abspath(args.stream)
        if not os.path.isfile(path):
            sys.exit(f"serve.py: {args.stream}: no such file")
        Handler.stream = (os.path.basename(path), path)
        query = "?stream=" + urllib.parse.quote("stream/" + Handler.stream[0])
    Handler.extensions_map = {**Handler.extensions_map, ".mjs": "text/javascript", ".wasm": "application/wasm"}
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), functools.partial(Handler, directory=HERE))
    except OSError as e:
        sys.exit(f"serve.py: cannot listen on 127.0.0.1:{args.port}: {e.strerror} (choose another port)")
    print(f"http://127.0.0.1:{server.server_address[1]}/{query}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
