# A hosted service for the modules' web tests: plain HTTP on 127.0.0.1, a
# free port, the WSDL and the two operations of the web link. Each call is
# recorded (operation, arguments, command of the document); replies come
# from `replies` (command, or "COMMAND text" for EnviarPeticion documents)
# and `login_reply`.
#
# The service runs in a process of its own: a module call holds the
# interpreter lock while it waits for the service, so a service thread of
# the test's own process could never answer. FakeWeb starts it and reaches
# its state through /_control.
import json
import os
import re
import subprocess
import sys
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.etree import ElementTree as ET
from xml.sax.saxutils import escape

ENV = "http://schemas.xmlsoap.org/soap/envelope/"
NS = "urn:brivane-enlace"

WSDL = """<?xml version="1.0" encoding="utf-8"?>
<wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/"
    xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" targetNamespace="urn:brivane-enlace">
  <wsdl:service name="QVEnlace"><wsdl:port name="QVEnlaceSoap" binding="x">
    <soap:address location="{endpoint}"/>
  </wsdl:port></wsdl:service>
</wsdl:definitions>"""


class Call:
    def __init__(self, operation, args):
        self.operation = operation
        self.args = args
        doc = args.get("documento", "")
        m = re.search(r"\?>\r\n<([A-Z0-9]+)>", doc)
        self.command = m.group(1) if m else operation
        t = re.search(r"<%s>(.*?)<ID>" % self.command, doc, re.S) if m else None
        self.text = t.group(1) if t else ""

    def element(self, name):
        m = re.search(r"<%s>(.*?)</%s>" % (name, name), self.args.get("documento", ""), re.S)
        return m.group(1) if m else None


class Service:
    def __init__(self):
        self.calls = []
        self.replies = {}
        self.login_reply = "SESION1\t\t00\t07\t\t"
        fake = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def _send(self, status, body):
                data = body.encode("utf-8")
                self.send_response(status)
                self.send_header("Content-Type", "text/xml; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                if self.path == "/_control/calls":
                    data = [{"operation": c.operation, "args": c.args} for c in fake.calls]
                    self._send(200, json.dumps(data))
                    return
                self._send(200, WSDL.format(endpoint=fake.url + "/qvenlace.asmx"))

            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"]))
                if self.path == "/_control/set":
                    state = json.loads(body)
                    fake.replies = state["replies"]
                    fake.login_reply = state["login_reply"]
                    self._send(200, "ok")
                    return
                op = ET.fromstring(body).find("{%s}Body" % ENV)[0]
                name = op.tag.split("}")[1]
                args = {c.tag.split("}")[1]: (c.text or "") for c in op}
                call = Call(name, args)
                fake.calls.append(call)
                if name == "ID":
                    reply = fake.login_reply
                else:
                    reply = fake.replies.get(call.command + " " + call.text,
                                             fake.replies.get(call.command))
                    if reply is None:
                        reply = "<Empresas></Empresas>" if call.command == "LEEREMPRESAS" \
                            else "ERROR: no answer for " + call.command
                text = escape(reply).replace("\r", "&#13;")
                self._send(200, (
                    '<soap:Envelope xmlns:soap="%s"><soap:Body><%sResponse xmlns="%s">'
                    "<%sResult>%s</%sResult></%sResponse></soap:Body></soap:Envelope>"
                ) % (ENV, name, NS, name, text, name, name))

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]


class FakeWeb:
    """The test's handle on the service process. Set `replies` and
    `login_reply`, then call sync() (done by every call that reads calls,
    and before each test step that needs it)."""

    def __init__(self):
        self.replies = {}
        self.login_reply = "SESION1\t\t00\t07\t\t"
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__)],
                                     stdout=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip()

    def _control(self, path, data=None):
        req = urllib.request.Request(self.url + path, data=data)
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.read().decode("utf-8")

    def sync(self):
        state = {"replies": self.replies, "login_reply": self.login_reply}
        self._control("/_control/set", json.dumps(state).encode("utf-8"))

    @property
    def calls(self):
        return [Call(c["operation"], c["args"]) for c in json.loads(self._control("/_control/calls"))]

    def last(self, command):
        for c in reversed(self.calls):
            if c.command == command:
                return c
        return None

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=30)
        self.proc.stdout.close()


if __name__ == "__main__":
    service = Service()
    print(service.url, flush=True)
    service.server.serve_forever()
