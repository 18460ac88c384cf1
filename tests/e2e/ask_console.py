#!/usr/bin/env python3
"""ask_console.py ADDRESS [PORT]: asks a console for its name as a buzzer does.

Sends the query datagram (message/protocol/wire.h) to ADDRESS (default port 6767) and
prints the answer's TCP port and host name, "6767 qb-room-a". Exits 1 when
no well-formed answer comes within half a second.
"""
import socket
import sys

QUERY = b"QBFIND/1" + bytes(56)


def main():
    address = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 6767
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(0.5)
        s.sendto(QUERY, (address, port))
        try:
            answer, sender = s.recvfrom(2048)
        except (socket.timeout, ConnectionRefusedError):
            return 1
    if sender[0] != address or not answer.startswith(b"QBHERE/1") or not 10 <= len(answer) <= 64:
        return 1
    tcp = int.from_bytes(answer[8:10], "big")
    print(tcp, answer[10:].decode("gbk"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
