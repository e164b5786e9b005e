"""Reads the two views of a price history file as an SQL user's script would,
with Python's own sqlite3 module, and prints their rows: one line per row,
the values' reprs joined by tabs (so that types show: 59.99, '59.99', None).

Usage: python3 history_views.py QLM.sqlite
"""
import sqlite3
import sys

# Read-only, as a user looking at the file while the program runs would.
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
for query in (
    "SELECT time, offer_id, country, currency, price, rate, cny, time_iso"
    " FROM price_observation ORDER BY offer_id, time, country",
    "SELECT offer_id, country, currency, time_iso, price_text, price, rate_text, rate, cny_text, cny"
    " FROM latest_price ORDER BY offer_id, country",
):
    for row in db.execute(query):
        print("\t".join(repr(value) for value in row))
    print("--")
db.close()
