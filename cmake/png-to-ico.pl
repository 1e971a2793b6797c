#!/usr/bin/perl
# Packs PNG pictures into one Windows icon file: usage png-to-ico.pl OUT.ico IN.png...
# Each picture is stored as it is (icons have held PNG pictures since Windows Vista); its
# size comes from the PNG header, 256 written as 0 as the icon format wants.
use strict;
use warnings;

my ($out, @pngs) = @ARGV;
die "usage: png-to-ico.pl OUT.ico IN.png...\n" unless $out && @pngs;
my @images;
for my $file (@pngs) {
  open(my $in, '<:raw', $file) or die "$file: $!\n";
  local $/;
  my $data = <$in>;
  close $in;
  die "$file: not a PNG picture\n" unless substr($data, 0, 8) eq "\x89PNG\r\n\x1a\n";
  my ($w, $h) = unpack('NN', substr($data, 16, 8));
  die "$file: $w x $h is larger than an icon holds\n" if $w > 256 || $h > 256;
  push @images, [$w, $h, $data];
}
my $offset = 6 + 16 * @images;
my $ico = pack('vvv', 0, 1, scalar @images);
for my $i (@images) {
  $ico .= pack('CCCCvvVV', $i->[0] % 256, $i->[1] % 256, 0, 0, 1, 32, length $i->[2], $offset);
  $offset += length $i->[2];
}
$ico .= $_->[2] for @images;
open(my $o, '>:raw', $out) or die "$out: $!\n";
print $o $ico;
close $o or die "$out: $!\n";
