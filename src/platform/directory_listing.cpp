// Directory enumeration.
