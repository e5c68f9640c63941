#!/usr/bin/perl
# Reads a dBASE table and one of its indexes with Perl XBase (a general dBASE library, independent of the
# program's reader) and prints the index in its stored order:
#
#   mdx <table> <file.mdx> <tag>   tag <name> type=<C|N> keylen=<n> format=<hex> unique=<n> expr=<expression>
#                                  then one line per entry: <record> <key> <table's field>
#   ndx <table> <file.ndx> <field> expr=<expression>, then one line per entry: <record> <key> <table's field>
#
# A numeric key of an .mdx tag (12 bytes, which XBase hands over as they are) is printed as the number it
# holds, decoded here from dBASE IV's layout; character keys are printed with their trailing blanks removed.
# <table's field> is the named field (the tag's expression for an .mdx) of the record the entry points at,
# read with XBase from the table, or "DELETED" when that record is flagged deleted.
# Exits 1 with "BAD <why>" when XBase cannot open a file or a key is not what its type says.
use strict;
use warnings;
use XBase;
use XBase::Index;

sub fail { print "BAD $_[0]\n"; exit 1; }

sub bcd_value {
    my ($key) = @_;
    fail('numeric key of ' . length($key) . ' bytes') if length($key) != 12;
    my @b = unpack('C12', $key);
    my $before = $b[0] - 52;
    my $count = ($b[1] >> 2) & 0x1F;
    fail(sprintf('numeric key flags %02x', $b[1])) if ($b[1] & 3) != 1 || $count > 20;
    my $digits = '';
    for my $i (0 .. $count - 1) {
        my $byte = $b[2 + int($i / 2)];
        my $d = $i % 2 ? $byte & 0x0F : $byte >> 4;
        fail("digit $d in a numeric key") if $d > 9;
        $digits .= $d;
    }
    my $text;
    if ($count == 0) {
        $text = '0';
    } elsif ($before <= 0) {
        $text = '0.' . ('0' x -$before) . $digits;
    } elsif ($before >= $count) {
        $text = $digits . ('0' x ($before - $count));
    } else {
        $text = substr($digits, 0, $before) . '.' . substr($digits, $before);
    }
    return (($b[1] & 0x80) ? '-' : '') . $text;
}

my ($kind, $table_path, $index_path, $name) = @ARGV;
fail('usage: mdx|ndx table index tag-or-field') unless defined $name;
my $table = XBase->new($table_path) or fail('table: ' . XBase->errstr);

my ($index, $field, $numeric);
if ($kind eq 'mdx') {
    $index = XBase::Index->new($index_path, 'tag' => $name) or fail('index: ' . XBase::Index->errstr);
    my $tag = $index->{'tags'}{$name} or fail("no tag $name");
    my $expr = '';
    open(my $fh, '<:raw', $index_path) or fail("cannot read $index_path");
    seek($fh, $tag->{'header_page'} * 512 + 24, 0);
    read($fh, $expr, 220);
    close($fh);
    $expr =~ s/\0.*//s;
    $numeric = $tag->{'key_type'} eq 'N';
    printf "tag %s type=%s keylen=%d format=%02x unique=%d expr=%s\n", $tag->{'tag_name'}, $tag->{'key_type'},
        $tag->{'key_length'}, $tag->{'key_format'} & 0xFF, $tag->{'unique'}, $expr;
    $field = $expr;
} elsif ($kind eq 'ndx') {
    $index = XBase::Index->new($index_path) or fail('index: ' . XBase::Index->errstr);
    print "expr=$index->{'key_string'}\n";
    $field = $name;
    $numeric = 0;
} else {
    fail("unknown kind $kind");
}

$index->prepare_select;
while (my ($key, $record) = $index->fetch) {
    $key = $numeric ? bcd_value($key) : ($key =~ s/ +$//r);
    fail("record $record beyond the table") if $record < 1 || $record > $table->last_record + 1;
    my ($deleted, $value) = $table->get_record_as_hash($record - 1)->@{'_DELETED', uc $field};
    $value = 'DELETED' if $deleted;
    $value = '' unless defined $value;
    $value =~ s/ +$//;
    print "$record $key $value\n";
}
fail('index: ' . $index->errstr) if $index->errstr;
