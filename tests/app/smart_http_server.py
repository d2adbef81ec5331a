#!/usr/bin/env python3
"""Serves the bare repositories under one directory over git's smart HTTP protocol on 127.0.0.1, behind Basic
authentication, and at every request notes the command lines of all processes that hold a watched text.

Arguments: root user sightings-file; the password, which is also the watched text, comes in the environment
variable SMART_HTTP_PASSWORD so that this server's own command line stays clean. Prints the port once it
listens."""
import base64
import http.server
import os
import subprocess
import sys

root, user, sightings_path = sys.argv[1:4]
password = watched = os.environ.pop('SMART_HTTP_PASSWORD')
expected = 'Basic ' + base64.b64encode(f'{user}:{password}'.encode()).decode()


def note_sightings():
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/cmdline', 'rb') as f:
                command_line = f.read()
        except OSError:
            continue
        if watched.encode() in command_line:
            found.append(command_line.replace(b'\0', b' '))
    if found:
        with open(sightings_path, 'ab') as f:
            f.write(b'\n'.join(found) + b'\n')


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *arguments):
        pass

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def serve(self):
        # The client that sent this request is alive and waiting while its neighbours are looked at.
        note_sightings()
        if self.headers.get('Authorization') != expected:
            self.send_response(401)
            self.send_header('WWW-Authenticate', 'Basic realm="sorvane"')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        path, _, query = self.path.partition('?')
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        environment = dict(os.environ, GIT_PROJECT_ROOT=root, GIT_HTTP_EXPORT_ALL='1', PATH_INFO=path,
                           QUERY_STRING=query, REQUEST_METHOD=self.command,
                           CONTENT_TYPE=self.headers.get('Content-Type', ''), CONTENT_LENGTH=str(len(body)),
                           REMOTE_USER=user, REMOTE_ADDR='127.0.0.1')
        if self.headers.get('Content-Encoding'):
            environment['HTTP_CONTENT_ENCODING'] = self.headers['Content-Encoding']
        if self.headers.get('Git-Protocol'):
            environment['GIT_PROTOCOL'] = self.headers['Git-Protocol']
        output = subprocess.run(['git', 'http-backend'], input=body, env=environment,
                                capture_output=True).stdout
        head, _, content = output.partition(b'\r\n\r\n')
        status = 200
        headers = []
        for line in head.split(b'\r\n'):
            name, _, value = line.decode().partition(':')
            if name.lower() == 'status':
                status = int(value.strip().split()[0])
            elif name:
                headers.append((name, value.strip()))
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header('Content-Length', str(len(content)))
        self.end_headers()
        self.wfile.write(content)


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
