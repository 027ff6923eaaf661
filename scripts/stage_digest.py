"""Writes the SHA-256 of a package as 32 raw bytes: the STAGE_SHA256 resource beside STAGE.

    stage_digest.py PACKAGE OUTPUT
"""
import hashlib
import sys

package, output = sys.argv[1:3]
with open(package, "rb") as f:
    digest = hashlib.sha256(f.read()).digest()
with open(output, "wb") as f:
    f.write(digest)
