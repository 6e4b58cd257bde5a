"""A time-stamp authority on the loopback interface for the signing test:
answers each RFC 3161 request (an HTTP POST, as osslsigncode sends it) with
openssl ts -reply, signed by FOLDER/tsa.key and FOLDER/tsa.pem. Writes the
port it listens on to FOLDER/port. Stops by itself after 100 requests or ten
minutes, whichever comes first.
    timestamp-server.py FOLDER
"""
import http.server
import pathlib
import subprocess
import sys
import time

folder = pathlib.Path(sys.argv[1]).resolve()
(folder / 'tsa.cnf').write_text('''[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = serial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
''')
(folder / 'serial').write_text('01\n')


class TimeStamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = folder / 'query.tsq'
        query.write_bytes(self.rfile.read(int(self.headers['Content-Length'])))
        reply = subprocess.run(['openssl', 'ts', '-reply', '-config', 'tsa.cnf', '-queryfile', query,
                                '-signer', 'tsa.pem', '-inkey', 'tsa.key', '-out', '-'],
                               cwd=folder, capture_output=True)
        self.send_response(200 if reply.returncode == 0 else 500)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)
        self.server.served += 1

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(('127.0.0.1', 0), TimeStamps)
server.timeout = 1  # handle_request() comes back at least once a second
server.served = 0
(folder / 'port.new').write_text(str(server.server_port))
(folder / 'port.new').rename(folder / 'port')  # whole or not at all
deadline = time.monotonic() + 600
while server.served < 100 and time.monotonic() < deadline:
    server.handle_request()
