#!/usr/bin/python3
"""A small stand-in for the maker's diagnostics web service "CorDebugWCF" over HTTPS.

Every request is parsed with an XML parser and checked against the service's contract (path,
SOAP action, headers with one Value each, body). Each request adds lines to DIR/requests.log:
"<operation>" then "  <header>=<json value>" lines, and "ERROR <text>" for anything that breaks
the contract. Uploaded files land in DIR/uploads/ under their Filename.

Modes: ok (answers --id), noid (a MessageIDResponse without ID), fault (a SOAP fault),
garbage (an answer that is not XML), hang (never answers).

With --watch FOLDER every request also lists what FOLDER holds as it arrives into DIR/seen.log
(see watched_folder.py), labelled with the operation.
"""
import argparse
import base64
import datetime
import json
import os
import socket
import ssl
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import watched_folder

SOAP = "http://schemas.xmlsoap.org/soap/envelope/"
TNS = "http://tempuri.org/"
HEADERS = {
    "SendDebugInfo": {"MessageCode", "dModified", "sApplication", "sDatabaseName", "sDatasetGUID",
                      "sMachineName", "sMessageText", "sNotes", "sVersion", "sWinUsername"},
    "UploadFile": {"MessageID", "Filename"},
}
BODIES = {"SendDebugInfo": "UploadPackage", "UploadFile": "FileUpload"}

args = None
log_lock = threading.Lock()


def envelope(body):
    return ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="%s"><s:Body>%s'
            '</s:Body></s:Envelope>' % (SOAP, body)).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *unused):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length)
        lines, errors = [], []
        operation = self.check(data, lines, errors)
        if args.watch:
            watched_folder.record(args.watch, os.path.join(args.dir, "seen.log"), operation)
        with log_lock, open(os.path.join(args.dir, "requests.log"), "a") as log:
            log.write("%s\n" % operation)
            for line in lines:
                log.write("  %s\n" % line)
            for error in errors:
                log.write("ERROR %s\n" % error)
        if args.mode == "hang":
            time.sleep(3600)
            return
        if errors:
            return self.answer(400, b"contract broken")
        if args.mode == "garbage":
            return self.answer(200, b"<html>this is no SOAP</html")
        if args.mode == "fault":
            return self.answer(500, envelope(
                "<s:Fault><faultcode>s:Server</faultcode><faultstring>Service exploded"
                "</faultstring></s:Fault>"))
        if operation == "SendDebugInfo":
            content = "" if args.mode == "noid" else "<ID>%d</ID>" % args.id
            return self.answer(200, envelope(
                '<MessageIDResponse xmlns="%s">%s</MessageIDResponse>' % (TNS, content)))
        return self.answer(200, envelope(""))

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def check(self, data, lines, errors):
        if self.path != "/CorDebugSvc/":
            errors.append("path %s" % self.path)
        if not self.headers.get("Content-Type", "").startswith("text/xml"):
            errors.append("content type %s" % self.headers.get("Content-Type"))
        try:
            root = ET.fromstring(data)
        except ET.ParseError as e:
            errors.append("not XML: %s" % e)
            return "?"
        if root.tag != "{%s}Envelope" % SOAP:
            errors.append("root %s" % root.tag)
        body = root.find("{%s}Body" % SOAP)
        header = root.find("{%s}Header" % SOAP)
        if body is None or len(body) != 1:
            errors.append("body must hold one element")
            return "?"
        element = body[0]
        names = [n for n, b in BODIES.items() if element.tag == "{%s}%s" % (TNS, b)]
        if not names:
            errors.append("unknown body %s" % element.tag)
            return "?"
        operation = names[0]
        action = self.headers.get("SOAPAction", "")
        if action != '"%sICorDebugWCF/%s"' % (TNS, operation):
            errors.append("SOAPAction %s" % action)
        values = {}
        for item in (header if header is not None else []):
            name = item.tag.replace("{%s}" % TNS, "")
            value = item.findall("{%s}Value" % TNS)
            if not item.tag.startswith("{%s}" % TNS) or len(value) != 1 or len(item) != 1:
                errors.append("header %s must hold one Value" % item.tag)
                continue
            values[name] = value[0].text or ""
        if set(values) != HEADERS[operation]:
            errors.append("headers %s" % sorted(set(values) ^ HEADERS[operation]))
        for name in sorted(values):
            lines.append("%s=%s" % (name, json.dumps(values[name])))
        if operation == "SendDebugInfo":
            if len(element) != 0:
                errors.append("UploadPackage must be empty")
            try:
                datetime.datetime.fromisoformat(values.get("dModified", ""))
            except ValueError:
                errors.append("dModified is not a dateTime: %s" % values.get("dModified"))
        else:
            self.store_upload(element, values, errors)
        return operation

    def store_upload(self, element, values, errors):
        data = element.findall("{%s}data" % TNS)
        if len(data) != 1:
            return errors.append("FileUpload must hold one data")
        if not values.get("MessageID", "").isdigit():
            return errors.append("MessageID %s" % values.get("MessageID"))
        name = os.path.basename(values.get("Filename", ""))
        if not name:
            return errors.append("no Filename")
        try:
            content = base64.b64decode(data[0].text or "", validate=True)
        except ValueError as e:
            return errors.append("data is not base64: %s" % e)
        uploads = os.path.join(args.dir, "uploads")
        os.makedirs(uploads, exist_ok=True)
        with open(os.path.join(uploads, name), "wb") as out:
            out.write(content)


def main():
    global args
    parser = argparse.ArgumentParser()
    # A listening socket handed over by the test, which chose its port.
    parser.add_argument("--listen-fd", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--mode", default="ok")
    parser.add_argument("--id", type=int, default=42)
    parser.add_argument("--watch")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler, bind_and_activate=False)
    server.socket.close()
    server.socket = socket.socket(fileno=args.listen_fd)
    server.server_address = server.socket.getsockname()
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("serving", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
