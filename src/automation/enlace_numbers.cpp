// Link-object members of entry numbers and identifiers: Número/Number,
// GetFechas, GetAsientos and Guid.
