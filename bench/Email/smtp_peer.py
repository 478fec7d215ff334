# The peer of the recap e-mail benchmark: Python's smtplib sending the same rendered messages,
# one connection each. Arguments: host, port, the folder of messages. Prints the seconds taken.
import os
import smtplib
import sys
import time

host, port, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
names = sorted(os.listdir(folder))
messages = []
for name in names:
    with open(os.path.join(folder, name), "rb") as f:
        messages.append(f.read())
start = time.perf_counter()
for i, data in enumerate(messages):
    with smtplib.SMTP(host, port) as s:
        s.ehlo("example.org")
        s.sendmail("talks@example.org", ["a%d@example.com" % i], data)
print("%.6f" % (time.perf_counter() - start))
