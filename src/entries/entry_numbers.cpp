// Entry numbers and identifiers.
