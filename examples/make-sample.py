#!/usr/bin/env python3
"""Writes the sample node's netmail directory, examples/sample/netmail.

The messages are binary *.MSG files (a 190-byte header, then the text with
CR line ends and a final NUL), so they are made by this script rather than
edited by hand. Run it again after changing a message here:

    python3 examples/make-sample.py
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
NETMAIL = os.path.join(HERE, "sample", "netmail")

# Attribute bits of the header.
PRIVATE = 0x0001
IN_TRANSIT = 0x0020
LOCAL = 0x0100


def field(text, size):
    data = text.encode("latin-1")[: size - 1]
    return data + b"\0" * (size - len(data))


def header(from_name, to_name, subject, date, orig, dest, attribute):
    """orig and dest are (net, node); zone and point live in kludges."""
    orig_net, orig_node = orig
    dest_net, dest_node = dest
    return (
        field(from_name, 36)
        + field(to_name, 36)
        + field(subject, 72)
        + field(date, 20)
        # times read, destination node, origin node, cost, origin net,
        # destination net
        + struct.pack("<6H", 0, dest_node, orig_node, 0, orig_net, dest_net)
        + b"\0" * 8  # dates written and arrived (unused here)
        + struct.pack("<3H", 0, attribute, 0)  # reply to, attribute, next reply
    )


def text(*lines):
    """Message lines, kludges written with a leading "^A", joined by CR."""
    body = "\r".join(line.replace("^A", "\x01") for line in lines) + "\r"
    return body.encode("latin-1") + b"\0"


MESSAGES = {
    # From a point of a node in our own net, through that node and our hub.
    "1.MSG": (
        header("Anna Lindqvist", "Sysop", "Re: nodelist segment", "12 Mar 24  09:41:07",
               (4650, 23), (4650, 17), PRIVATE | IN_TRANSIT),
        text(
            "^AFMPT 5",
            "^AMSGID: 2:4650/23.5 65f02a13",
            "^AREPLY: 2:4650/17 65ef1c40",
            "^APID: GoldED+/LNX 1.1.5",
            "^ACHRS: LATIN-1 2",
            "Hello Sysop,",
            "",
            "the new segment is fine here, thanks for sending it so quickly.",
            "",
            "Anna",
            "",
            "--- GoldED+/LNX 1.1.5",
            "^AVia 2:4650/23.5 @20240312.084110.UTC hpt/lnx 1.9.0-cur",
            "^AVia 2:4650/23 @20240312.090502.UTC hpt/lnx 1.9.0-cur",
            "^AVia 2:4650/100 @20240312.093020.UTC Squish/386 1.11",
        ),
    ),
    # From another zone, through the zone gate: INTL gives the zone.
    "2.MSG": (
        header("Bob Hargreaves", "Sysop", "Routing question", "11 Mar 24  22:03:51",
               (229, 426), (4650, 17), PRIVATE | IN_TRANSIT),
        text(
            "^AINTL 2:4650/17 1:229/426",
            "^AMSGID: 1:229/426 1a2b3c4d",
            "^APID: TimEd 1.11.a5",
            "Hi,",
            "",
            "could you tell me which hub you route zone 1 mail through?",
            "Our mail to your net takes three days.",
            "",
            "Bob",
            "",
            "--- TimEd 1.11.a5",
            "^AVia 1:229/426 @20240312.030355.UTC Squish/386 1.11",
            "^AVia 1:229/0 @20240312.031207.UTC Squish/386 1.11",
            "^AVia 1:1/2 @20240312.050000.UTC FastEcho 1.46",
            "^AVia 2:2/20 @20240312.070015.UTC hpt/w32 1.4.0",
            "^AVia 2:4650/100 @20240312.080433.UTC Squish/386 1.11",
        ),
    ),
    # Handled before by another system running the same program: its own
    # line is there, ours is not, so here it is new.
    "3.MSG": (
        header("Carla Mendes", "Sysop", "Meeting on Saturday", "12 Mar 24  07:15:22",
               (4650, 42), (4650, 17), PRIVATE | IN_TRANSIT),
        text(
            "^AMSGID: 2:4650/42 65f00c91",
            "^APID: SqEd32 1.15",
            "Hello,",
            "",
            "the meeting is at the club house as usual, 15:00.",
            "",
            "Carla",
            "",
            "--- SqEd32 1.15",
            "^AVia 2:4650/42 @20240312.061530 Squish/386 1.11",
            "^AVia 2:4650/100 @20240312.072011.UTC Tarnwick 0.0.3",
        ),
    ),
    # From the Internet gateway: the first Via line has a domain-style name.
    "4.MSG": (
        header("Dieter Kraus", "Sysop", "Test through the gate", "12 Mar 24  10:02:44",
               (4650, 900), (4650, 17), PRIVATE | IN_TRANSIT),
        text(
            "^AMSGID: gate.example.org 9d8e7f60",
            "^APID: ifmail 3.03",
            "Testing the gateway once more. Please reply if this arrives.",
            "",
            "-- ",
            "Dieter",
            "^AVia gate.example.org @20240312.090500 ifmail 3.03",
            "^AVia 2:4650/900 @20240312.091010.UTC hpt/lnx 1.9.0-cur",
            "^AVia 2:4650/100 @20240312.093512.UTC Squish/386 1.11",
        ),
    ),
    # Written here by the sysop: no Via line yet.
    "5.MSG": (
        header("Sysop", "Anna Lindqvist", "Re: nodelist segment", "12 Mar 24  10:20:00",
               (4650, 17), (4650, 23), PRIVATE | LOCAL),
        text(
            "^AINTL 2:4650/23 2:4650/17",
            "^ATOPT 5",
            "^AMSGID: 2:4650/17 65f03390",
            "^AREPLY: 2:4650/23.5 65f02a13",
            "^APID: GoldED+/LNX 1.1.5",
            "Hi Anna,",
            "",
            "good to hear, the next one follows next week.",
            "",
            "--- GoldED+/LNX 1.1.5",
        ),
    ),
    # From zone 3 with an INTL line cut short: the MSGID gives the zone.
    "6.MSG": (
        header("Elena Petrova", "Sysop", "Files request", "10 Mar 24  18:44:09",
               (633, 280), (4650, 17), PRIVATE | IN_TRANSIT),
        text(
            "^AINTL 2:4650/17",
            "^AMSGID: 3:633/280.0 3e4f5a6b",
            "Hello,",
            "",
            "could you put NODEDIFF.A70 on hold for me?",
            "",
            "Elena",
            "",
            "--- Msged/LNX 6.3",
            "^AVia 3:633/280 @20240311.074410.UTC hpt/lnx 1.9.0-cur",
            "^AVia 3:633/0 @20240311.080000.UTC hpt/lnx 1.9.0-cur",
            "^AVia 2:2/20 @20240312.010101.UTC hpt/w32 1.4.0",
            "^AVia 2:4650/100 @20240312.060602.UTC Squish/386 1.11",
        ),
    ),
}


def main():
    os.makedirs(NETMAIL, exist_ok=True)
    for name, (head, body) in MESSAGES.items():
        assert len(head) == 190, name
        with open(os.path.join(NETMAIL, name), "wb") as out:
            out.write(head + body)


if __name__ == "__main__":
    main()
