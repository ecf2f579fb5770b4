#!/usr/bin/env python3
"""A small HTTP(S) server for the download tests, bound to 127.0.0.1 on a free port.

Usage: testserver.py FOLDER LOGFILE [--tls CERT KEY]
Prints "PORT <n>" on its first line, then nothing. Ends by itself after 120 seconds.
Every request path is appended to LOGFILE before the answer goes out.

Paths (NAME is a file in FOLDER):
  /NAME                  the file, with Content-Length
  /ohne-laenge/NAME      the file without Content-Length; the end of the connection ends it
  /zu-lang/NAME          Content-Length of the file, then the file and 1000 bytes more
  /status/CODE           that status with a short page
  /umleitung/REST        302 to /REST on this server
  /nach/URL              302 to URL (everything after "/nach/")
  /laenge-kaputt         status 200 with "Content-Length: abc"
  /kein-http             an answer that is no HTTP at all
  /stockt/NAME           first request: headers and 300000 bytes, then silence;
                         later requests: the file
"""
import http.server
import os
import ssl
import sys
import threading
import time

ordner, logdatei = sys.argv[1], sys.argv[2]
tls = sys.argv[4:6] if len(sys.argv) >= 6 and sys.argv[3] == "--tls" else None
sperre = threading.Lock()
gestockt = set()


class Antwort(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def datei(self, name):
        with open(os.path.join(ordner, name), "rb") as f:
            return f.read()

    def senden(self, daten, laenge=True, extra=b""):
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        if laenge:
            self.send_header("Content-Length", str(len(daten)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        for i in range(0, len(daten), 65536):
            self.wfile.write(daten[i:i + 65536])
        self.wfile.write(extra)
        self.wfile.flush()

    def umleiten(self, ziel):
        self.send_response(302)
        self.send_header("Location", ziel)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        with sperre:
            with open(logdatei, "a") as log:
                log.write(self.path + " " + self.headers.get("User-Agent", "") + "\n")
        p = self.path
        if p.startswith("/ohne-laenge/"):
            self.senden(self.datei(p[len("/ohne-laenge/"):]), laenge=False)
        elif p.startswith("/zu-lang/"):
            self.senden(self.datei(p[len("/zu-lang/"):]), extra=b"X" * 1000)
        elif p.startswith("/status/"):
            code = int(p[len("/status/"):])
            seite = b"<html>Fehler</html>"
            self.send_response(code)
            self.send_header("Content-Length", str(len(seite)))
            self.end_headers()
            self.wfile.write(seite)
        elif p == "/laenge-kaputt":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n" + b"x" * 100)
            self.close_connection = True
        elif p == "/kein-http":
            self.wfile.write(b"SSH-2.0-OpenSSH_9.2\r\n\r\n")
            self.close_connection = True
        elif p.startswith("/umleitung/"):
            self.umleiten("/" + p[len("/umleitung/"):])
        elif p.startswith("/nach/"):
            self.umleiten(p[len("/nach/"):])
        elif p.startswith("/stockt/"):
            name = p[len("/stockt/"):]
            daten = self.datei(name)
            with sperre:
                erster = name not in gestockt
                gestockt.add(name)
            if not erster:
                self.senden(daten)
                return
            self.send_response(200)
            self.send_header("Content-Length", str(len(daten)))
            self.end_headers()
            self.wfile.write(daten[:300000])
            self.wfile.flush()
            time.sleep(60)
        else:
            self.senden(self.datei(p.lstrip("/")))


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Antwort)
server.daemon_threads = True
if tls:
    kontext = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    kontext.load_cert_chain(tls[0], tls[1])
    server.socket = kontext.wrap_socket(server.socket, server_side=True)
threading.Timer(120, lambda: os._exit(0)).start()
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
