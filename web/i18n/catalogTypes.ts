// The shape of a catalog entry: one text, or the plural forms chosen by the count.

export interface PluralForms {
  readonly one: string;
  readonly other: string;
  readonly zero?: string;
  readonly two?: string;
  readonly few?: string;
  readonly many?: string;
}

export type CatalogEntry = string | PluralForms;

export type Catalog = Readonly<Record<string, CatalogEntry>>;
