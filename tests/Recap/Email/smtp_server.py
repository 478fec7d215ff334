# A real SMTP server for the tests (Debian's aiosmtpd) on 127.0.0.1 and a free port. Prints
# "PORT <n>", then one JSON line per authentication and per accepted message; stops when
# standard input ends.
import argparse
import asyncio
import json
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

parser = argparse.ArgumentParser()
parser.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--exclude", action="append", default=[])
args = parser.parse_args()


def emit(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


class Handler:
    async def handle_DATA(self, server, session, envelope):
        emit({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
              "data": envelope.content.decode("utf-8", "replace")})
        return "250 2.0.0 Ok: queued as QV123"


def authenticator(server, session, envelope, mechanism, auth_data):
    login = auth_data.login.decode()
    password = auth_data.password.decode()
    emit({"auth": mechanism, "login": login, "password_ok": password == "s3cret"})
    return AuthResult(success=login == "ann" and password == "s3cret")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


context = None
if args.mode != "plain":
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)

port = free_port()
kwargs = {"authenticator": authenticator, "auth_exclude_mechanism": args.exclude}
if args.mode == "starttls":
    kwargs.update(tls_context=context, require_starttls=True)
elif args.mode == "tls":
    kwargs.update(ssl_context=context, server_hostname="localhost", auth_require_tls=False)
controller = Controller(Handler(), hostname="127.0.0.1", port=port, **kwargs)
controller.start()
emit({"port": port})
for _ in sys.stdin:
    pass
controller.stop()
