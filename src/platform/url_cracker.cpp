// URL cracking and combining.
